#!/usr/bin/env bash
# The GNU parallel recipe on one machine: an sshd of this test's own on a
# free port with its own host key, and a key of the test's own authorized for
# the current user; parallel runs qwfx over 36 files in jobs of 6 through
# it with --joblog. One run is killed outright in the middle (it waits on a
# FIFO among its files); --resume-failed finishes the rest, and every output
# equals a plain qwfx apply of its file.
#   parallel_test.sh BIN SRC
source "$(dirname "$0")/common.sh"
need parallel ssh ssh-keygen
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || fail "sshd is not installed (scripts/setup.sh installs openssh-server)"

mkdir -p "$work/ssh"
chmod 700 "$work/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key" || fail "ssh-keygen could not make a host key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/user_key" || fail "ssh-keygen could not make a user key"
cp "$work/ssh/user_key.pub" "$work/ssh/authorized_keys"
port=$(free_port)
user=$(id -un)
cat > "$work/ssh/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/ssh/host_key
PidFile $work/ssh/sshd.pid
AuthorizedKeysFile $work/ssh/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
AllowUsers $user
AcceptEnv LANG LC_*
Subsystem sftp internal-sftp
CONF
# As root sshd wants its privilege separation folder.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
"$sshd" -D -e -f "$work/ssh/sshd_config" 2> "$work/ssh/sshd.log" &
pids+=($!)
ssh_cmd="ssh -p $port -i $work/ssh/user_key -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no \
-o UserKnownHostsFile=$work/ssh/known_hosts -o LogLevel=ERROR"
wait_for "$ssh_cmd $user@127.0.0.1 true" 20 || { cat "$work/ssh/sshd.log" >&2; fail "sshd did not start or let the key in"; }
echo "sshd: port $port, logged in as $user"

make_inputs 36 _ 2
mkdir -p "$work/node-tmp"
held=$(sed -n 15p "$work/files.txt")   # the third file of the third job
mv "$held" "$work/held.wav"
mkfifo "$held"
out=$work/out
run_all() {
  # shellcheck disable=SC2086
  parallel --ssh "$ssh_cmd" --sshlogin "2/$user@127.0.0.1" --joblog "$work/jobs.log" -N 6 "$@" \
    env TMPDIR="$work/node-tmp" "$qwfx" apply reverse --output-dir "$out" --base "$work/in" --skip-existing \
    --results - -q -j 1 {} \
    :::: "$work/files.txt" >> "$work/results.jsonl"
}
run_all &
runner=$!
pids+=($runner)
# The run that waits on the FIFO is killed outright.
victim=""
for (( i = 0; i < 600; i++ )); do
  for p in /proc/[0-9]*; do
    if tr '\0' ' ' < "$p/cmdline" 2>/dev/null | grep -q -- "--output=.*f14.wav -- reverse $held"; then
      victim=${p#/proc/}
      break
    fi
  done
  [ -n "$victim" ] && break
  sleep 0.1
done
[ -n "$victim" ] || fail "the run of $held did not start"
sleep 0.3
kill -9 "$victim"
wait "$runner" && fail "parallel did not say that a job failed" || true
awk -F'\t' 'NR > 1 && $7 != 0' "$work/jobs.log" | grep -q . || fail "the job log names no failed job"
echo "the run of $held was killed; the job log has $(awk -F'\t' 'NR > 1 && $7 != 0' "$work/jobs.log" | wc -l) failed job"
grep -q "\"input\":\"$held\".*\"exit\":75" "$work/results.jsonl" || fail "no result says the killed run is worth another try"

# The FIFO becomes the file it stood for; --resume-failed runs the failed
# job again, and the files of it that were done are there already.
rm "$held"
mv "$work/held.wav" "$held"
run_all --resume-failed || fail "the resumed jobs failed: $(tail -n 3 "$work/jobs.log")"
[ "$(grep -c '"status":"exists"' "$work/results.jsonl")" -ge 2 ] || fail "the resumed job did its done files again"
check_outputs "$out" reverse
[ -z "$("$src/scripts/qwfx-todo.sh" "$work/files.txt" "$work/results.jsonl")" ] || fail "files are left to do"
[ -z "$(ls -A "$work/node-tmp")" ] || fail "work files were left in TMPDIR: $(ls -A "$work/node-tmp")"
echo "parallel recipe: 1 passed, 0 failed"
