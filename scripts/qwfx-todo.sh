#!/usr/bin/env bash
# The files of a list that are still to do after runs with --results: those
# with no result, and those whose last result is worth another try (exit 75)
# or was stopped by a signal (128 + N). Those that are done, or failed in a
# way that would fail again (1, 2), are not listed.
#
#   qwfx-todo.sh LIST RESULTS...     (each RESULTS a .jsonl file or a folder of them)
#
# Prints the names, one a line (with -0 before LIST: LIST's names end with a
# NUL byte, and so do those printed).
set -euo pipefail
nul=0
if [ "${1:-}" = -0 ]; then nul=1; shift; fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [-0] LIST RESULTS..." >&2
  exit 2
fi
list=$1
shift
files=()
for r in "$@"; do
  if [ -d "$r" ]; then
    for f in "$r"/*.jsonl; do [ -e "$f" ] && files+=("$f"); done
  elif [ -e "$r" ]; then
    files+=("$r")
  fi
done
# A result's input is compared as qwfx writes it: JSON's escapes for
# backslashes, quotes, tabs, carriage returns and newlines.
LC_ALL=C awk -v list="$list" -v nul="$nul" '
  BEGIN { if (nul) ORS = "\0" }
  FILENAME != list {
    if (!match($0, /^\{"input":"([^"\\]|\\.)*"/)) next
    name = substr($0, 11, RLENGTH - 11)
    code = -1
    if (match($0, /"exit":[0-9]+/)) code = substr($0, RSTART + 7, RLENGTH - 7) + 0
    last[name] = code
    next
  }
  {
    esc = $0
    gsub(/\\/, "\\\\", esc); gsub(/"/, "\\\"", esc); gsub(/\t/, "\\t", esc); gsub(/\r/, "\\r", esc)
    gsub(/\n/, "\\n", esc)
    if ($0 == "") next
    if (!(esc in last) || last[esc] == 75 || last[esc] >= 128) print $0
  }
' "${files[@]}" RS="$([ "$nul" = 1 ] && printf '\\0' || printf '\\n')" "$list"
