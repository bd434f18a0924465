#!/usr/bin/env bash
# One task of a Slurm array that runs qwfx over a list of files: task T
# takes the list's files T*CHUNK+1 ... (T+1)*CHUNK (QWFX_CHUNK, 50 by
# default), writes each output under OUTDIR as the file lies under BASE, and
# appends a JSON line for each file to RESULTS/JOB-T.jsonl as it finishes.
# An output that is there already counts as done, so a task run again does
# only what is left. qwfx-slurm-submit.sh submits it, and resubmits what is
# missing or worth another try.
#
#   sbatch --array=0-N qwfx-slurm-array.sh LIST BASE OUTDIR RESULTS OPERATION [apply options...]
#
# The task's work files go to a folder of its own on node-local disk
# (QWFX_TMP, else $SLURM_TMPDIR, $TMPDIR or /tmp), removed when the task
# ends; what a qwfx killed outright leaves there the next qwfx on the node
# removes. QWFX names the qwfx to run (default: qwfx on the PATH);
# QWFX_NUL=1 reads a LIST of names that each end with a NUL byte.
#
# Exit status: qwfx's (0 all done; else the worst file's: 1, 2, 75, 128+N).
#SBATCH --job-name=qwfx
#SBATCH --cpus-per-task=1
set -u
if [ $# -lt 5 ]; then
  echo "usage: sbatch --array=0-N $0 LIST BASE OUTDIR RESULTS OPERATION [apply options...]" >&2
  exit 2
fi
list=$1 base=$2 outdir=$3 results=$4 op=$5
shift 5
task=${SLURM_ARRAY_TASK_ID:?"run this with sbatch --array"}
job=${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-0}}
chunk=${QWFX_CHUNK:-50}
qwfx=${QWFX:-qwfx}

local_tmp=${QWFX_TMP:-${SLURM_TMPDIR:-${TMPDIR:-/tmp}}}
scratch=$(mktemp -d "$local_tmp/qwfx-task.XXXXXX") || { echo "qwfx task: no work folder in $local_tmp" >&2; exit 75; }
trap 'rm -rf "$scratch"' EXIT
# scancel signals every process of the task, qwfx too: it stops, writes the
# results of the files it stopped, and ends; the script waits for that.
trap ':' TERM INT HUP
mkdir -p "$results" || exit 75

first=$(( task * chunk + 1 ))
last=$(( first + chunk - 1 ))
nul=()
if [ "${QWFX_NUL:-0}" = 1 ]; then
  sed -z -n "${first},${last}p" "$list" > "$scratch/files"
  nul=(-0)
else
  sed -n "${first},${last}p" "$list" > "$scratch/files"
fi
[ -s "$scratch/files" ] || exit 0

TMPDIR=$scratch "$qwfx" apply "$op" --files-from "$scratch/files" "${nul[@]}" --base "$base" --output-dir "$outdir" \
  --skip-existing --results "$results/$job-$task.jsonl" -j "${SLURM_CPUS_PER_TASK:-1}" -q "$@" &
pid=$!
while :; do
  wait "$pid"
  status=$?
  kill -0 "$pid" 2>/dev/null || break
done
exit "$status"
