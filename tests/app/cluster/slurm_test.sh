#!/usr/bin/env bash
# The Slurm recipe on one machine: munged, slurmctld and slurmd as this
# test's own processes on free ports, scripts/qwfx-slurm-submit.sh running
# scripts/qwfx-slurm-array.sh over 36 files in chunks of 6; one task is
# cancelled in the middle of its chunk (it waits on a FIFO among its files),
# the resubmission of what is missing or stopped finishes the rest, and
# every output equals a plain qwfx apply of its file.
#   slurm_test.sh BIN SRC
source "$(dirname "$0")/common.sh"
need munged slurmctld slurmd sbatch squeue scancel sinfo
export PATH=/usr/sbin:$PATH

# munge, with a key of its own.
mkdir -p "$work/munge" "$work/slurm/state" "$work/slurm/spool" "$work/slurm/log" "$work/node-tmp"
chmod 755 "$work/munge"
head -c 1024 /dev/urandom > "$work/munge/key"
chmod 400 "$work/munge/key"
munged -F -f --socket="$work/munge/sock" --key-file="$work/munge/key" --pid-file="$work/munge/pid" \
  --log-file="$work/munge/log" --seed-file="$work/munge/seed" 2> "$work/munge/err" &
pids+=($!)
wait_for "[ -S '$work/munge/sock' ]" 10 || { cat "$work/munge/err" "$work/munge/log" >&2; fail "munged did not start"; }

ctl_port=$(free_port)
d_port=$(free_port)
while [ "$d_port" = "$ctl_port" ]; do d_port=$(free_port); done
user=$(id -un)
cat > "$work/slurm/slurm.conf" <<CONF
ClusterName=qwfxtest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctl_port
SlurmdPort=$d_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/sock
MailProg=/bin/true
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/ctld.pid
SlurmdPidFile=$work/slurm/d.pid
SlurmctldLogFile=$work/slurm/log/ctld.log
SlurmdLogFile=$work/slurm/log/d.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
KillWait=2
MinJobAge=5
InactiveLimit=0
NodeName=qwfxnode NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) CPUs=4 RealMemory=2000 State=UNKNOWN
PartitionName=test Nodes=qwfxnode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" > "$work/slurm/log/ctld.out" 2>&1 &
pids+=($!)
slurmd -D -N qwfxnode -f "$SLURM_CONF" > "$work/slurm/log/d.out" 2>&1 &
pids+=($!)
if ! wait_for "sinfo -h -o %T | grep -qx idle" 30; then
  sinfo >&2 || true
  tail -n 20 "$work"/slurm/log/* >&2
  fail "slurmctld and slurmd did not start"
fi
echo "slurm: controller on port $ctl_port, node on $d_port"

# 36 files; the third of task 2's six is a FIFO that nothing writes yet, so
# that the task is caught in the middle of its chunk.
make_inputs 36 _ 2
held=$(sed -n 15p "$work/files.txt")
mv "$held" "$work/held.wav"
mkfifo "$held"

out=$work/out
results=$work/results
export QWFX=$qwfx QWFX_CHUNK=6 QWFX_TMP=$work/node-tmp
submit() {
  "$src/scripts/qwfx-slurm-submit.sh" "$@" "$work/files.txt" "$work/in" "$out" "$results" reverse
}
# Waits until no task of job $1 is left.
wait_job() {
  wait_for "[ -z \"\$(squeue -h -j $1 2>/dev/null)\" ]" "$2" || { squeue >&2; fail "job $1 did not end"; }
}

job=$(submit)
echo "submitted the array $job"
wait_for "[ \$(cat '$results/$job-2.jsonl' 2>/dev/null | wc -l) -ge 2 ]" 60 ||
  { squeue >&2; tail -n 20 "$work"/slurm/log/* "$results"/*.out >&2; fail "task 2 did not start its chunk"; }
sleep 0.5
scancel "${job}_2"
wait_job "$job" 60
grep -q '"status":"stopped"' "$results/$job-2.jsonl" ||
  echo "note: the cancelled task wrote no stopped line (it was killed before it could)"
[ "$(grep -c '"exit":0' "$results/$job-2.jsonl")" -eq 2 ] || fail "task 2 did not finish its first two files"
[ ! -e "$out/$(dirname "${held#"$work/in/"}")/f16.wav" ] || fail "task 2 went on after it was cancelled"
for t in 0 1 3 4 5; do
  [ "$(grep -c '"exit":0' "$results/$job-$t.jsonl")" -eq 6 ] || fail "task $t did not do its six files"
done

# The FIFO becomes the file it stood for; the resubmission does what is
# left: the file that was stopped and the three never started.
rm "$held"
mv "$work/held.wav" "$held"
again=$(submit --resubmit)
echo "resubmitted the rest as $again"
[ "$(grep -c '' "$(ls "$results"/todo-*.list)")" -eq 4 ] || fail "the resubmission's list is not the 4 files left"
wait_job "$again" 60
[ "$(cat "$results/$again"-*.jsonl | grep -c '"exit":0')" -eq 4 ] || fail "the resubmission did not do the 4 files"
[ -z "$("$src/scripts/qwfx-todo.sh" "$work/files.txt" "$results")" ] || fail "files are left to do"
check_outputs "$out" reverse
[ -z "$(ls -A "$work/node-tmp")" ] || fail "work files were left in the node's TMPDIR: $(ls -A "$work/node-tmp")"
echo "slurm recipe: 1 passed, 0 failed"
