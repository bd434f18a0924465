#!/usr/bin/env bash
# Installs what is needed, builds qwfx and runs it on a generated example.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/setup.sh"
"$src/scripts/build.sh" "$src/build"
bin="$src/build/bin"
ex="$src/build/example"
mkdir -p "$ex"

echo "== qwfx list"
"$bin/qwfx" list
echo
echo "== a 3-second stereo example: $ex/song.wav"
"$bin/makewav" "$ex/song.wav" --seconds 3 --channels 2
echo "== qwfx apply mute song.wav -o muted.wav --select 44100:88200 --channel left"
"$bin/qwfx" apply mute "$ex/song.wav" -o "$ex/muted.wav" --select 44100:88200 --channel left
echo "== qwfx apply invert-flip song.wav -o inverted.wav"
"$bin/qwfx" apply invert-flip "$ex/song.wav" -o "$ex/inverted.wav"
echo "== qwfx icons icons/"
"$bin/qwfx" icons "$ex/icons" --scale 4
echo
echo "Done. qwfx is $bin/qwfx; the example files are in $ex."
