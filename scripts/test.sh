#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)

"$src/scripts/build.sh" "$src/build" -DQW_WERROR=ON
(cd "$src/build" && ctest --output-on-failure -j"$jobs")

"$src/scripts/build.sh" "$src/build-sanitize" -DQW_WERROR=ON -DQW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$src/build-sanitize" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")
