#!/bin/sh
# The installed layout works on its own: cmake --install into a fresh prefix,
# then the installed qwfx finds its libraries and its plug-in and runs an
# operation. usage: install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/qwfx lib/qwfx/qwlafx.so lib/qwfx/qwedit.so lib/qwfx/libwin16.so lib/qwfx/libqwlkrn.so lib/qwfx/libqwlusr.so \
         share/man/man1/qwfx.1 share/bash-completion/completions/qwfx; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
"$build/bin/makewav" "$prefix/in.wav" --seconds 1 --channels 2 >/dev/null
# Run from another directory, with the build tree out of reach of the loader.
cd /
env -u LD_LIBRARY_PATH "$prefix/bin/qwfx" apply invert-flip "$prefix/in.wav" -o "$prefix/out.wav" -q
[ -s "$prefix/out.wav" ] || { echo "no output" >&2; exit 1; }
# The editor's module is found and loaded: it judges --undo-limit (2: a
# usage error, not 1: the module could not be loaded).
status=0
env -u LD_LIBRARY_PATH "$prefix/bin/qwfx" edit --no-browser --undo-limit 12X 2>/dev/null || status=$?
[ "$status" -eq 2 ] || { echo "installed qwfx edit: status $status, not 2" >&2; exit 1; }
echo "installed qwfx ran"
