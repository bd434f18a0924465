#!/usr/bin/env bash
# The benchmark: qwfx against SoX on the same generated input, the cost of
# every operation on a 10- and a 60-minute file, and the instructions per
# sample of every operation under callgrind.
#
#   bench/run.sh [--runs N] [--quick] [--out FILE]
#   bench/run.sh --editor [--quick] [--out FILE]   the editor's benchmark (bench/editor.sh)
#
# Installs what it needs (the build's packages, sox, valgrind, time), builds
# a release build in build-bench/, writes its inputs and outputs under
# $BENCH_DIR (default build-bench/data: about 1.5 GB of disk), and prints a
# Markdown report (also written to FILE, default build-bench/report.md).
# --quick: 1- and 3-minute files and 3 runs, to try the script out.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--editor" ]; then
    shift
    exec "$src/bench/editor.sh" "$@"
fi
runs=5
quick=0
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --quick) quick=1; runs=3; shift ;;
        --out) out=$2; shift 2 ;;
        *) echo "usage: bench/run.sh [--editor] [--runs N] [--quick] [--out FILE]" >&2; exit 2 ;;
    esac
done

"$src/scripts/setup.sh"
need=()
command -v sox >/dev/null || need+=(sox)
command -v valgrind >/dev/null || need+=(valgrind)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

build="$src/build-bench"
"$src/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
qwfx="$build/bin/qwfx"
data=${BENCH_DIR:-$build/data}
mkdir -p "$data"
out=${out:-$build/report.md}

if [ $quick -eq 1 ]; then short=1; long=3; cg=0.25; else short=10; long=60; cg=1; fi
in_short="$data/in-${short}min.wav"
in_long="$data/in-${long}min.wav"
in_cg="$data/in-cg.wav"
for entry in "$in_short:$short" "$in_long:$long" "$in_cg:$cg"; do
    f=${entry%%:*}; m=${entry##*:}
    [ -s "$f" ] || "$build/bin/genaudio" "$f" "$m" --seed 7
done
o="$data/out.wav"

# f = rate x ln 2 / (2 pi): SoX's one-pole low-pass with this corner is the
# smoothing filter y(n) = (x(n) + y(n-1)) / 2.
smooth_f=$(awk 'BEGIN { printf "%.4f", 44100 * log(2) / (2 * 3.14159265358979) }')

# name | qwfx arguments | sox arguments (after "sox [-D] IN OUT")
pairs=(
    "reverse|reverse|-D|reverse"
    "swap-channels|swap-channels|-D|swap"
    "volume 50 %|volume --set Scale factor=50|-D|vol 0.5"
    "normalize|normalize|-D|norm"
    "fade-in|fade-in|-D|fade t LENGTH"
    "invert-flip|invert-flip|-D|vol -1"
    "mute|mute|-D|vol 0"
    "dc-offset 0.1|dc-offset --set DC Offset=3277|-D|dcshift 0.1"
    "insert-silence 10 s|insert-silence --set Length=10 --set Insert at=Start of sample|-D|pad 10"
    "delay-echo 0.25 s|delay-echo --set Dry out=100 --set Delay out=50 --set Delay time=0.25|-D|echo 1 1 250 0.5"
    "dither-to-8-bit|dither-to-8-bit --seed 1||-b 8 OUT dither"
    "smooth|smooth|-D|lowpass -1 $smooth_f"
)
# every operation, for the growth and instruction tables
ops=(
    "volume|volume --set Scale factor=50"
    "insert-silence|insert-silence --set Length=10 --set Insert at=Start of sample"
    "dc-offset|dc-offset --set DC Offset=3277"
    "delay-echo|delay-echo --set Dry out=100 --set Delay out=50 --set Delay time=0.25"
    "distortion|distortion"
    "normalize|normalize"
    "invert-flip|invert-flip"
    "mute|mute"
    "reverse|reverse"
    "smooth|smooth"
    "fade-in|fade-in"
    "fade-out|fade-out"
    "pan-left-to-right|pan-left-to-right"
    "pan-right-to-left|pan-right-to-left"
    "swap-channels|swap-channels"
    "dither-to-8-bit|dither-to-8-bit --seed 1"
)

# Splits a qwfx argument string into words: "--set NAME=VALUE" keeps its
# value's blanks.
qwfx_args() {
    local s=$1 op rest
    op=${s%% *}
    [ "$op" = "$s" ] && rest="" || rest=${s#* }
    args=(apply "$op" "$2" -o "$3" --quiet)
    while [ -n "$rest" ]; do
        case "$rest" in
            "--set "*)
                rest=${rest#--set }
                local v=${rest%% --*}
                args+=(--set "$v")
                [ "$v" = "$rest" ] && rest="" || rest=${rest#"$v" }
                ;;
            "--seed "*)
                rest=${rest#--seed }
                args+=(--seed "${rest%% *}")
                [[ "$rest" == *" "* ]] && rest=${rest#* } || rest=""
                ;;
            *) echo "bench: cannot read '$rest'" >&2; exit 1 ;;
        esac
    done
}

# Runs a command once: sets sec (wall time) and kb (peak resident memory).
measure() {
    local tf
    tf=$(mktemp)
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$tf" "$@" >/dev/null 2>"$tf.err" || {
        echo "bench: failed: $*" >&2
        cat "$tf.err" >&2
        rm -f "$tf" "$tf.err"
        exit 1
    }
    t1=$(date +%s%N)
    sec=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    kb=$(tail -n 1 "$tf")
    rm -f "$tf" "$tf.err"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maxof() { printf '%s\n' "$@" | sort -g | tail -n 1; }

len_short=$(( short * 60 ))

sox_cmd() {  # sox_cmd FLAGS EFFECT IN OUT -> words in sargs
    local flags=$1 effect=$2
    effect=${effect//LENGTH/$len_short}
    if [[ "$effect" == *OUT* ]]; then
        # output options go before the output file
        local pre=${effect%%OUT*} post=${effect#*OUT}
        # shellcheck disable=SC2206
        sargs=(sox $flags "$3" $pre "$4" $post)
    else
        # shellcheck disable=SC2206
        sargs=(sox $flags "$3" "$4" $effect)
    fi
}

report() { echo "$*" | tee -a "$out"; }
: >"$out"
report "# qwfx benchmark"
report ""
report "$(date -u +%Y-%m-%d), $(nproc) cores, $(awk '/model name/ { $1 = $2 = $3 = ""; print; exit }' /proc/cpuinfo | sed 's/^ *//'),"
report "$(free -g | awk '/Mem:/ { print $2 " GB" }') of memory, file system $(df -T "$data" | awk 'NR == 2 { print $2 }'), $(sox --version 2>&1 | head -n 1 | sed 's/.*SoX/SoX/'), g++ $(g++ -dumpfullversion)."
report ""
report "Input: ${short}-minute 44.1 kHz 16-bit stereo WAV ($(du -m "$in_short" | cut -f1) MB), median of $runs runs, qwfx and SoX alternating."
report ""

# cp of the same file, for the whole-file operations.
cps=()
for ((i = 0; i < runs; i++)); do
    rm -f "$o"
    measure cp "$in_short" "$o"
    cps+=("$sec")
done
cp_med=$(median "${cps[@]}")
# qwfx syncs its output before renaming it into place; cp does not.
cpss=()
for ((i = 0; i < runs; i++)); do
    rm -f "$o"
    measure sh -c 'cp "$1" "$2" && sync "$2"' sh "$in_short" "$o"
    cpss+=("$sec")
done
cps_med=$(median "${cpss[@]}")
report "\`cp\` of the input: ${cp_med} s; \`cp\` and \`sync\` of the copy (what qwfx does to its output before renaming it into place): ${cps_med} s."
report ""
report "| operation | qwfx s | SoX s | qwfx / SoX | qwfx / cp | qwfx / (cp + sync) | qwfx MB | SoX MB |"
report "|---|---:|---:|---:|---:|---:|---:|---:|"
for p in "${pairs[@]}"; do
    IFS='|' read -r name qargs sflags seffect <<<"$p"
    qt=(); st=(); qk=(); sk=()
    qwfx_args "$qargs" "$in_short" "$o"
    sox_cmd "$sflags" "$seffect" "$in_short" "$o"
    for ((i = 0; i < runs; i++)); do
        rm -f "$o"; measure "$qwfx" "${args[@]}"; qt+=("$sec"); qk+=("$kb")
        rm -f "$o"; measure "${sargs[@]}"; st+=("$sec"); sk+=("$kb")
    done
    qm=$(median "${qt[@]}"); sm=$(median "${st[@]}")
    report "$(awk -v n="$name" -v q="$qm" -v s="$sm" -v c="$cp_med" -v cs="$cps_med" -v qk="$(maxof "${qk[@]}")" -v sk="$(maxof "${sk[@]}")" \
        'BEGIN { printf "| %s | %.3f | %.3f | %.2f | %.1f | %.1f | %.1f | %.1f |", n, q, s, q / s, q / c, q / cs, qk / 1024, sk / 1024 }')"
done
report ""

report "## Cost growth and memory: every operation on the ${short}- and ${long}-minute files"
report ""
report "| operation | ${short} min s | ${long} min s | ratio (linear: $(( long / short ))) | peak MB, ${long} min |"
report "|---|---:|---:|---:|---:|"
for p in "${ops[@]}"; do
    IFS='|' read -r name qargs <<<"$p"
    a=(); b=(); k=()
    for ((i = 0; i < (runs < 3 ? runs : 3); i++)); do
        qwfx_args "$qargs" "$in_short" "$o"; rm -f "$o"; measure "$qwfx" "${args[@]}"; a+=("$sec")
        qwfx_args "$qargs" "$in_long" "$o"; rm -f "$o"; measure "$qwfx" "${args[@]}"; b+=("$sec"); k+=("$kb")
    done
    am=$(median "${a[@]}"); bm=$(median "${b[@]}")
    report "$(awk -v n="$name" -v a="$am" -v b="$bm" -v k="$(maxof "${k[@]}")" \
        'BEGIN { printf "| %s | %.3f | %.3f | %.2f | %.1f |", n, a, b, b / a, k / 1024 }')"
done
report ""

report "## Instructions per sample (callgrind, $(awk -v m="$cg" 'BEGIN { print m * 60 }') s of stereo: $(awk -v m="$cg" 'BEGIN { print m * 60 * 44100 * 2 }') samples)"
report ""
report "Whole run of qwfx (start, reading, the operation, writing) divided by the input's samples."
report ""
report "| operation | instructions | per sample |"
report "|---|---:|---:|"
samples=$(awk -v m="$cg" 'BEGIN { print m * 60 * 44100 * 2 }')
for p in "${ops[@]}"; do
    IFS='|' read -r name qargs <<<"$p"
    qwfx_args "$qargs" "$in_cg" "$o"
    rm -f "$o"
    ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$qwfx" "${args[@]}" 2>&1 |
        awk '/Collected/ { print $NF }')
    report "$(awk -v n="$name" -v i="$ir" -v s="$samples" 'BEGIN { printf "| %s | %d | %.1f |", n, i, i / s }')"
done
rm -f "$o"
echo "bench: report written to $out" >&2
