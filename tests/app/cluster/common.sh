# Shared by the cluster recipes' tests: a scratch folder, free ports, test
# audio, the plain run that every output must equal, and daemons started as
# the test's own processes and stopped when it ends. A daemon that does not
# start fails the test with what it said.
set -euo pipefail

bin=$1            # the build's bin folder (qwfx, makewav)
src=$2            # the source tree (scripts/)
qwfx=$bin/qwfx
work=$(mktemp -d "${TMPDIR:-/tmp}/qwfx-cluster.XXXXXX")
chmod 755 "$work"
pids=()

stop_all() {
  local p i
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # A daemon that does not go in three seconds is killed.
  for (( i = 0; i < 30; i++ )); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
trap "exit 143" TERM INT HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null || fail "$c is not installed (scripts/setup.sh installs it)"; done
}

# A TCP port on 127.0.0.1 that nothing listens on.
free_port() {
  local port used
  used=$(awk 'FNR > 1 && split($2, a, ":") == 2 { print a[2] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null |
         while read -r hex; do echo $(( 16#$hex )); done | sort -u)
  while :; do
    port=$(( 20000 + RANDOM % 40000 ))
    grep -qx "$port" <<<"$used" || { echo "$port"; return; }
  done
}

# Waits up to $2 seconds for the command in $1 to succeed.
wait_for() {
  local i
  for (( i = 0; i < $2 * 10; i++ )); do
    if eval "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# N test files of a few seconds each, in two folders, and the list of them.
make_inputs() {
  local n=$1 i d
  mkdir -p "$work/in/a" "$work/in/b"
  : > "$work/files.txt"
  for (( i = 0; i < n; i++ )); do
    d=$([ $(( i % 2 )) -eq 0 ] && echo a || echo b)
    "$bin/makewav" "$work/in/$d/f$i.wav" --frames $(( 44100 * ${3:-2} + i * 100 )) --channels 2 --seed "$i" \
      >/dev/null
    echo "$work/in/$d/f$i.wav" >> "$work/files.txt"
  done
}

# Every input's output under $1 equals a plain run of qwfx apply $2 on it.
check_outputs() {
  local out=$1 op=$2 f rel n=0
  while IFS= read -r f; do
    rel=${f#"$work/in/"}
    [ -f "$out/$rel" ] || fail "no output $out/$rel"
    "$qwfx" apply "$op" "$f" -o "$work/plain.wav" -q || fail "the plain run of $f failed"
    cmp -s "$work/plain.wav" "$out/$rel" || fail "$out/$rel differs from a plain run"
    n=$(( n + 1 ))
  done < "$work/files.txt"
  echo "all $n outputs equal a plain qwfx apply $op"
}
