#!/usr/bin/env bash
# The editor's benchmark: `qwfx edit` and its page in chromium (playwright,
# from the page's own npm packages), on a 60- and a 180-minute stereo 16-bit
# file; prints a Markdown report. Also started by `bench/run.sh --editor`.
#
#   bench/editor.sh [--quick] [--build DIR] [--out FILE]
#
# Installs what it needs (the build's packages, chromium, node), builds a
# release build in build-bench/, writes its files under $BENCH_DIR (default a
# temporary directory; the 180-minute file alone is 1.9 GB) and removes them
# afterwards. --quick: 6- and 18-minute files, to try the script out.
# --build DIR: use that (already built, optimised) build instead.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
quick=0
out=""
build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1; shift ;;
        --out) out=$2; shift 2 ;;
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        *) echo "usage: bench/editor.sh [--quick] [--build DIR] [--out FILE]" >&2; exit 2 ;;
    esac
done

# the build's packages, chromium and node (the page's npm packages come with the build)
"$src/scripts/setup.sh"

if [ -z "$build" ]; then
    build="$src/build-bench"
    "$src/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
out=${out:-$build/editor-report.md}
if [ -n "${BENCH_DIR:-}" ]; then
    data="$BENCH_DIR/editor"
    mkdir -p "$data"
else
    data=$(mktemp -d "${TMPDIR:-/tmp}/qwfx-editor-bench.XXXXXX")
fi
trap 'rm -rf "$data"' EXIT

if [ $quick -eq 1 ]; then short=6; long=18; else short=60; long=180; fi
files=()
for m in $short $long; do
    mkdir -p "$data/in-${m}min"
    "$build/bin/genaudio" "$data/in-${m}min/in-${m}min.wav" "$m" --seed 7
    files+=(--file "in-${m}min.wav:$m")
done
# the operation on the whole file runs on the short one (60 minutes)
node "$src/bench/editor.mjs" --qwfx "$build/bin/qwfx" --page "$src/editor/page" --data "$data" \
    --op-minutes "$short" --out "$out" "${files[@]}"
echo "bench: report in $out" >&2
