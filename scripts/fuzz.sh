#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz, or $QW_FUZZ_BUILD) and
# runs each for SECONDS (default 60) on its corpus and regressions. A crash
# is written to fuzz/regressions/<name>/. With QW_FUZZ_MERGE=1 the corpus is
# merged with what the run found into a fresh, minimal set that replaces
# fuzz/corpus/<name>/; by default it is left as it is (a short run would only
# churn it). Prints one summary line per target.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: audiofile positions dialogs
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(audiofile positions dialogs)
build=${QW_FUZZ_BUILD:-$src/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

# What each input may be at most, in bytes.
declare -A max_len=([audiofile]=4096 [positions]=1024 [dialogs]=1024)

"$src/scripts/setup.sh"
# clang and its sanitizer and fuzzer runtimes, from Debian's packages.
missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "fuzz: ${missing[*]} missing and I am not root" >&2; exit 1; }
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)

CC=$cc CXX=$cxx cmake -S "$src" -B "$build" -DQW_FUZZ=ON -DQW_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

# Work files of the targets on a memory file system when there is one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

summary=()
status=0
for name in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$name"
  corpus="$src/fuzz/corpus/$name"
  regressions="$src/fuzz/regressions/$name"
  mkdir -p "$corpus" "$regressions" "$work/$name/new" "$work/$name/merged"
  before=$(ls "$regressions" | wc -l)
  log="$build/fuzz/$name.log"
  echo "fuzz: $name for $seconds s"
  # New inputs go to new/; the corpus and the regressions are read.
  rc=0
  "$bin" -max_total_time="$seconds" -max_len="${max_len[$name]}" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$regressions/" "$work/$name/new" "$corpus" "$regressions" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  after=$(ls "$regressions" | wc -l)
  crashes=$((after - before))
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E "fuzz check failed|protection fault|runtime error|ERROR: (Address|Leak|libFuzzer)|SUMMARY|Test unit written" "$log" | head -20 || true
    [ "$crashes" -gt 0 ] || crashes="? (exit $rc, see the log above)"
  fi
  if [ "${QW_FUZZ_MERGE:-0}" != 0 ]; then
    "$bin" -merge=1 -max_len="${max_len[$name]}" -timeout=20 "$work/$name/merged" "$corpus" "$work/$name/new" \
      >"$work/$name/merge.log" 2>&1 && {
      find "$corpus" -maxdepth 1 -type f -delete
      cp "$work/$name/merged"/* "$corpus"/ 2>/dev/null || true
    }
  fi
  files=$(ls "$corpus" | wc -l)
  kb=$(( ($(cat "$corpus"/* 2>/dev/null | wc -c) + 1023) / 1024 ))
  summary+=("fuzz_$name: ${execs:-0} executions in $seconds s, corpus $files inputs (${kb} KB), crashes: $crashes")
done
printf '%s\n' "${summary[@]}"
exit $status
