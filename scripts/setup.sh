#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages) when missing.
set -euo pipefail

packages=(g++ cmake make pkg-config libsndfile1-dev libcli11-dev libgtest-dev libpng-dev
          libcpp-httplib-dev nlohmann-json3-dev chromium)
# The editor's page is built with node and npm; Debian's packages only when
# neither is on the PATH already (another installation is as good).
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo="sudo"; else
    echo "setup: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
