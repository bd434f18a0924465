#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages) when missing.
set -euo pipefail

packages=(g++ cmake make pkg-config libsndfile1-dev libsoxr-dev libcli11-dev libgtest-dev libpng-dev
          libcpp-httplib-dev nlohmann-json3-dev chromium locales)
# The cluster recipes' tests (tests/app/cluster/): a one-node Slurm with
# munge, and GNU parallel through an sshd of the test's own.
packages+=(slurm-wlm munge parallel openssh-server openssh-client)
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
# A German locale for the tests that show that numbers on the command line
# do not follow the locale (they skip when it cannot be had).
make_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [ -f /etc/locale.gen ] || return 0
  local s=""
  [ "$(id -u)" -ne 0 ] && { command -v sudo >/dev/null && s="sudo" || return 0; }
  $s sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $s tee -a /etc/locale.gen >/dev/null
  $s locale-gen >/dev/null || true
}
if [ ${#missing[@]} -eq 0 ]; then make_locale; exit 0; fi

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
make_locale
