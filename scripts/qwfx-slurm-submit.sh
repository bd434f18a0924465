#!/usr/bin/env bash
# Submits qwfx over a list of files as a Slurm array, a task for each chunk
# of QWFX_CHUNK files (50 by default); with --resubmit, only the files that
# are still to do after the runs so far (qwfx-todo.sh: no result, or one
# worth another try).
#
#   qwfx-slurm-submit.sh [--resubmit] LIST BASE OUTDIR RESULTS OPERATION [apply options...]
#
# Prints the array's job id. QWFX_SBATCH_OPTIONS adds options of sbatch
# (--partition=..., --time=...); QWFX, QWFX_TMP and QWFX_NUL go on to the
# tasks (qwfx-slurm-array.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
resubmit=0
if [ "${1:-}" = --resubmit ]; then resubmit=1; shift; fi
if [ $# -lt 5 ]; then
  echo "usage: $0 [--resubmit] LIST BASE OUTDIR RESULTS OPERATION [apply options...]" >&2
  exit 2
fi
list=$1 base=$2 outdir=$3 results=$4 op=$5
shift 5
chunk=${QWFX_CHUNK:-50}
nul=()
[ "${QWFX_NUL:-0}" = 1 ] && nul=(-0)
mkdir -p "$results"
if [ $resubmit = 1 ]; then
  todo=$results/todo-$(date +%Y%m%d-%H%M%S)-$$.list
  "$here/qwfx-todo.sh" "${nul[@]}" "$list" "$results" > "$todo"
  list=$todo
fi
if [ ${#nul[@]} -gt 0 ]; then n=$(tr -cd '\0' < "$list" | wc -c); else n=$(grep -c '' "$list" || true); fi
if [ "$n" -eq 0 ]; then
  echo "qwfx-slurm-submit: nothing to do" >&2
  exit 0
fi
tasks=$(( (n + chunk - 1) / chunk ))
# shellcheck disable=SC2086
sbatch --parsable --array=0-$(( tasks - 1 )) --output="$results/slurm-%A-%a.out" ${QWFX_SBATCH_OPTIONS:-} \
  "$here/qwfx-slurm-array.sh" "$list" "$base" "$outdir" "$results" "$op" "$@"
