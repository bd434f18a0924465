#!/usr/bin/env bash
# The benchmark: qwfx against SoX and FFmpeg (one thread) on the same
# generated input (16-bit WAV, and 8-bit WAV and 16-bit AIFF made from it),
# with the difference of every pair's outputs; the cost of every operation on
# a 10- and a 60-minute file; the instructions per sample of every operation
# and per call of the two sample services under callgrind.
#
#   bench/run.sh [--runs N] [--quick] [--only PARTS] [--out FILE]
#   bench/run.sh --editor [--quick] [--out FILE]   the editor's benchmark (bench/editor.sh)
#
# PARTS: a comma-separated list of the report's parts to run: pairs (the
# pairs against SoX and FFmpeg), startup (a 0.1 s file), files (200 files of
# 5 s, -j 4 against GNU parallel running sox), growth (10 against 60
# minutes), instructions, services. Default: all of them.
#
# Installs what it needs (the build's packages, sox, ffmpeg, valgrind, time), builds
# a release build in $BENCH_BUILD (default build-bench/), writes its inputs and
# outputs under $BENCH_DIR (default $BENCH_BUILD/data: about 1.5 GB of disk), and
# prints a Markdown report (also written to FILE, default $BENCH_BUILD/report.md).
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
only=pairs,startup,files,growth,instructions,services
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --quick) quick=1; runs=3; shift ;;
        --out) out=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        *) echo "usage: bench/run.sh [--editor] [--runs N] [--quick] [--only PARTS] [--out FILE]" >&2; exit 2 ;;
    esac
done

"$src/scripts/setup.sh"
need=()
command -v sox >/dev/null || need+=(sox)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v valgrind >/dev/null || need+=(valgrind)
[ -x /usr/bin/parallel ] && /usr/bin/parallel --version 2>/dev/null | grep -q GNU || need+=(parallel)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

build=${BENCH_BUILD:-$src/build-bench}
"$src/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
qwfx="$build/bin/qwfx"
data=${BENCH_DIR:-$build/data}
mkdir -p "$data"
out=${out:-$build/report.md}

# wants PART: whether --only names PART.
wants() { [[ ",$only," == *",$1,"* ]]; }

if [ $quick -eq 1 ]; then short=1; long=3; cg=0.25; nfiles=40; else short=10; long=60; cg=1; nfiles=200; fi
in_short="$data/in-${short}min.wav"
in_long="$data/in-${long}min.wav"
in_cg="$data/in-cg.wav"
# The 0.1 s input of the start-up pair.
in_tiny="$data/in-tiny.wav"
gen=("$in_short:$short" "$in_tiny:$(awk 'BEGIN { print 0.1 / 60 }')")
wants growth && gen+=("$in_long:$long")
{ wants instructions || wants services; } && gen+=("$in_cg:$cg")
for entry in "${gen[@]}"; do
    f=${entry%%:*}; m=${entry##*:}
    [ -s "$f" ] || "$build/bin/genaudio" "$f" "$m" --seed 7
done
# The same sound as 8-bit WAV (no dither) and as 16-bit AIFF.
in_u8="$data/in-${short}min-u8.wav"
in_aif="$data/in-${short}min.aif"
if wants pairs; then
    [ -s "$in_u8" ] || sox -D "$in_short" -b 8 "$in_u8"
    [ -s "$in_aif" ] || sox -D "$in_short" "$in_aif"
fi
o="$data/out.wav"

# f = rate x ln 2 / (2 pi): SoX's one-pole low-pass with this corner is the
# smoothing filter y(n) = (x(n) + y(n-1)) / 2.
smooth_f=$(awk 'BEGIN { printf "%.4f", 44100 * log(2) / (2 * 3.14159265358979) }')

# name | qwfx arguments (" : " between the steps of a chain) | input (wav,
# u8, aif) | sox flags | sox effect (after "sox FLAGS IN OUT"; OUT marks
# output options) | ffmpeg options between the input and the output ("-":
# FFmpeg has no such filter)
L=LENGTH
pairs=(
    "reverse|reverse|wav|-D|reverse|-af areverse"
    "swap-channels|swap-channels|wav|-D|swap|-af channelmap=map=1|0"
    "volume 50 %|volume --set Scale factor=50|wav|-D|vol 0.5|-af volume=0.5:precision=fixed"
    "normalize|normalize|wav|-D|norm|-"
    "fade-in|fade-in|wav|-D|fade t $L|-af afade=t=in:d=$L"
    "invert-flip|invert-flip|wav|-D|vol -1|-af pan=stereo|c0=-1*c0|c1=-1*c1"
    "mute|mute|wav|-D|vol 0|-af volume=0:precision=fixed"
    "dc-offset 0.1|dc-offset --set DC Offset=3277|wav|-D|dcshift 0.1|-af dcshift=shift=0.1"
    "insert-silence 10 s|insert-silence --set Length=10 --set Insert at=Start of sample|wav|-D|pad 10|-af adelay=441000S:all=1"
    "delay-echo 0.25 s|delay-echo --set Dry out=100 --set Delay out=50 --set Delay time=0.25|wav|-D|echo 1 1 250 0.5|-af aecho=1:1:250:0.5"
    "dither-to-8-bit|dither-to-8-bit --seed 1|wav||-b 8 OUT dither|-af aresample=osf=u8:dither_method=triangular -c:a pcm_u8"
    "smooth|smooth|wav|-D|lowpass -1 $smooth_f|-af lowpass=f=$smooth_f:p=1"
    "chain volume : swap : fade-in|volume --set Scale factor=50 : swap-channels : fade-in|wav|-D|vol 0.5 swap fade t $L|-af volume=0.5:precision=fixed,channelmap=map=1|0,afade=t=in:d=$L"
    "swap-channels, 8-bit WAV|swap-channels|u8|-D|swap|-af channelmap=map=1|0 -c:a pcm_u8"
    "swap-channels, AIFF|swap-channels|aif|-D|swap|-af channelmap=map=1|0"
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
# value's blanks; " : " starts the next step of a chain.
qwfx_args() {
    local s=$1 op rest step first=1
    args=()
    while [ -n "$s" ]; do
        step=${s%% : *}
        [ "$step" = "$s" ] && s="" || s=${s#* : }
        op=${step%% *}
        [ "$op" = "$step" ] && rest="" || rest=${step#* }
        if [ $first -eq 1 ]; then
            args=(apply "$op" "$2" -o "$3" --quiet)
            first=0
        else
            args+=(: "$op")
        fi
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
    set -f
    if [[ "$effect" == *OUT* ]]; then
        # output options go before the output file
        local pre=${effect%%OUT*} post=${effect#*OUT}
        # shellcheck disable=SC2206
        sargs=(sox $flags "$3" $pre "$4" $post)
    else
        # shellcheck disable=SC2206
        sargs=(sox $flags "$3" "$4" $effect)
    fi
    set +f
}

ffmpeg_cmd() {  # ffmpeg_cmd OPTIONS IN OUT -> words in fargs
    local opts=${1//LENGTH/$len_short}
    set -f
    # shellcheck disable=SC2206
    fargs=(ffmpeg -nostdin -hide_banner -loglevel error -y -filter_threads 1 -threads 1 -i "$2"
           $opts -threads 1 -map_metadata -1 -fflags +bitexact "$3")
    set +f
}

# The difference of two outputs: "peak / RMS" in 16-bit units, or the
# frame counts when they differ in length.
difference() {
    local r
    r=$("$build/bin/wavdiff" "$1" "$2") || { echo "?"; return; }
    awk -v r="$r" 'BEGIN { split(r, v, " "); if (v[1] != v[2]) printf "%d / %.1f (%d vs %d frames)", v[3], v[4], v[1], v[2]; else printf "%d / %.1f", v[3], v[4] }'
}

report() { echo "$*" | tee -a "$out"; }
: >"$out"
report "# qwfx benchmark"
report ""
report "$(date -u +%Y-%m-%d), $(nproc) cores, $(awk '/model name/ { $1 = $2 = $3 = ""; print; exit }' /proc/cpuinfo | sed 's/^ *//'),"
report "$(free -g | awk '/Mem:/ { print $2 " GB" }') of memory, file system $(df -T "$data" | awk 'NR == 2 { print $2 }'), $(sox --version 2>&1 | head -n 1 | sed 's/.*SoX/SoX/'), g++ $(g++ -dumpfullversion)."
report ""
if wants pairs; then
report "Input: ${short}-minute 44.1 kHz 16-bit stereo WAV ($(du -m "$in_short" | cut -f1) MB; the same as 8-bit WAV and 16-bit AIFF for their pairs), median of $runs runs, qwfx, SoX and FFmpeg in turn. $(ffmpeg -version | head -n 1 | awk '{ print "FFmpeg " $3 }') with -threads 1 -filter_threads 1."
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
report "qwfx / best: against the faster of SoX and FFmpeg. Difference: the largest and the RMS difference of qwfx's output against the peer's, in 16-bit units (8-bit outputs: x 256)."
report ""
report "| operation | qwfx s | SoX s | FFmpeg s | qwfx / SoX | qwfx / FFmpeg | qwfx / best | qwfx / (cp + sync) | qwfx MB | SoX MB | FFmpeg MB | difference to SoX | difference to FFmpeg |"
report "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for p in "${pairs[@]}"; do
    IFS='|' read -r name qargs kind sflags seffect fopts <<<"$p"
    # (read leaves the bars of the last field, FFmpeg's "1|0", in it)
    case $kind in
        u8) in=$in_u8; ext=wav ;;
        aif) in=$in_aif; ext=aif ;;
        *) in=$in_short; ext=wav ;;
    esac
    oq="$data/out-qwfx.$ext"; os="$data/out-sox.$ext"; of="$data/out-ffmpeg.$ext"
    qt=(); st=(); ft=(); qk=(); sk=(); fk=()
    qwfx_args "$qargs" "$in" "$oq"
    sox_cmd "$sflags" "$seffect" "$in" "$os"
    [ "$fopts" != "-" ] && ffmpeg_cmd "$fopts" "$in" "$of"
    for ((i = 0; i < runs; i++)); do
        rm -f "$oq"; measure "$qwfx" "${args[@]}"; qt+=("$sec"); qk+=("$kb")
        rm -f "$os"; measure "${sargs[@]}"; st+=("$sec"); sk+=("$kb")
        if [ "$fopts" != "-" ]; then rm -f "$of"; measure "${fargs[@]}"; ft+=("$sec"); fk+=("$kb"); fi
    done
    qm=$(median "${qt[@]}"); sm=$(median "${st[@]}")
    ds=$(difference "$oq" "$os")
    if [ "$fopts" != "-" ]; then
        fm=$(median "${ft[@]}"); fkm=$(maxof "${fk[@]}"); df=$(difference "$oq" "$of")
    else
        fm=0; fkm=0; df="-"
    fi
    report "$(awk -v n="$name" -v q="$qm" -v s="$sm" -v f="$fm" -v cs="$cps_med" -v qk="$(maxof "${qk[@]}")" \
        -v sk="$(maxof "${sk[@]}")" -v fk="$fkm" -v ds="$ds" -v df="$df" \
        'BEGIN { best = (f > 0 && f < s) ? f : s
                 if (f > 0) { fs = sprintf("%.3f", f); fr = sprintf("%.2f", q / f); fks = sprintf("%.1f", fk / 1024) }
                 else { fs = "-"; fr = "-"; fks = "-" }
                 printf "| %s | %.3f | %.3f | %s | %.2f | %s | %.2f | %.1f | %.1f | %.1f | %s | %s | %s |", n, q, s, fs, q / s, fr, q / best, q / cs, qk / 1024, sk / 1024, fks, ds, df }')"
done
rm -f "$data"/out-qwfx.* "$data"/out-sox.* "$data"/out-ffmpeg.*
report ""
fi

if wants startup; then
# A run on a 0.1 s file is its start-up and its end: loading the program,
# its libraries and the plug-in, opening the input, the work directory, and
# the output made durable (qwfx syncs it and its directory; SoX does not).
# bench/linkfloor loads qwfx's libraries and does nothing: the floor that
# the dynamic linker sets.
sruns=$(( runs < 5 ? 21 : runs * 6 + 1 ))
report "## Start-up: invert-flip of a 0.1 s file"
report ""
report "Median of $sruns alternating runs; instructions: the whole run under callgrind."
report ""
report "| program | s | peak MB | instructions |"
report "|---|---:|---:|---:|"
oq="$data/out-qwfx.wav"; os="$data/out-sox.wav"
# Timed by the shell's own clock (measure's helpers would cost more than
# the run); /bin/true shows what starting any program costs here.
quick_time() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
    sec=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.5f", b - a }')
}
qt=(); st=(); tt=(); lt=(); qk=(); sk=()
for ((i = 0; i < sruns; i++)); do
    rm -f "$oq"; quick_time "$qwfx" apply invert-flip "$in_tiny" -o "$oq" --quiet; qt+=("$sec")
    rm -f "$os"; quick_time sox -D "$in_tiny" "$os" vol -1; st+=("$sec")
    quick_time "$build/bin/linkfloor"; lt+=("$sec")
    quick_time /bin/true; tt+=("$sec")
done
for ((i = 0; i < 3; i++)); do
    rm -f "$oq"; measure "$qwfx" apply invert-flip "$in_tiny" -o "$oq" --quiet; qk+=("$kb")
    rm -f "$os"; measure sox -D "$in_tiny" "$os" vol -1; sk+=("$kb")
done
qi=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$qwfx" apply invert-flip "$in_tiny" -o "$oq" --quiet 2>&1 |
    awk '/Collected/ { print $NF }')
si=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null sox -D "$in_tiny" "$os" vol -1 2>&1 | awk '/Collected/ { print $NF }')
qm=$(median "${qt[@]}"); sm=$(median "${st[@]}")
report "$(awk -v t="$qm" -v k="$(maxof "${qk[@]}")" -v i="$qi" 'BEGIN { printf "| qwfx | %.4f | %.1f | %d |", t, k / 1024, i }')"
report "$(awk -v t="$sm" -v k="$(maxof "${sk[@]}")" -v i="$si" 'BEGIN { printf "| SoX | %.4f | %.1f | %d |", t, k / 1024, i }')"
li=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bin/linkfloor" 2>&1 | awk '/Collected/ { print $NF }')
report "$(awk -v t="$(median "${lt[@]}")" -v i="$li" 'BEGIN { printf "| qwfx'"'"'s libraries, loaded only (bench/linkfloor) | %.4f | | %d |", t, i }')"
report "$(awk -v t="$(median "${tt[@]}")" 'BEGIN { printf "| /bin/true | %.4f | | |", t }')"
report ""
report "qwfx / SoX: $(awk -v q="$qm" -v s="$sm" 'BEGIN { printf "%.2f", q / s }') (instructions $(awk -v q="$qi" -v s="$si" 'BEGIN { printf "%.2f", q / s }')); difference: $(difference "$oq" "$os")."
report ""
rm -f "$oq" "$os"
fi

if wants files; then
# Many short files: qwfx's own batch (a process for each file, -j 4, every
# output synced) against GNU parallel running one sox for each file, -j 4.
fdir="$data/files"
fsec=5
mkdir -p "$fdir/in"
files=()
for ((i = 0; i < nfiles; i++)); do
    f=$(printf '%s/in/f%03d.wav' "$fdir" "$i")
    [ -s "$f" ] || "$build/bin/genaudio" "$f" "$(awk -v s=$fsec 'BEGIN { print s / 60 }')" --seed $((100 + i))
    files+=("$f")
done
fruns=$(( runs < 3 ? runs : 3 ))
[ $quick -eq 1 ] || fruns=$(( runs < 5 ? runs : 5 ))
report "## Many files: $nfiles files of $fsec s, invert-flip, 4 at once"
report ""
report "qwfx: \`qwfx apply invert-flip FILES --output-dir DIR -j 4\` (each output synced before it is renamed into place); SoX: \`parallel -j 4 sox -D {} DIR/{/} vol -1 ::: FILES\` (GNU parallel $(parallel --version 2>/dev/null | awk 'NR == 1 { print $3 }')); SoX synced: the same, each output synced after it is written (\`&& sync DIR/{/}\`), as durable as qwfx's. Median of $fruns alternating runs."
report ""
qt=(); st=(); yt=()
for ((i = 0; i < fruns; i++)); do
    rm -rf "$fdir/q" "$fdir/s"; mkdir -p "$fdir/q" "$fdir/s"
    measure "$qwfx" apply invert-flip "${files[@]}" --output-dir "$fdir/q" -j 4 --quiet; qt+=("$sec")
    rm -rf "$fdir/s"; mkdir -p "$fdir/s"
    measure parallel -j 4 sox -D {} "$fdir/s/{/}" vol -1 "&&" sync "$fdir/s/{/}" ::: "${files[@]}"; yt+=("$sec")
    rm -rf "$fdir/s"; mkdir -p "$fdir/s"
    measure parallel -j 4 sox -D {} "$fdir/s/{/}" vol -1 ::: "${files[@]}"; st+=("$sec")
done
# Every output against its peer: the largest difference of all.
worst=0; missing=0
for f in "${files[@]}"; do
    b=$(basename "$f")
    if [ ! -s "$fdir/q/$b" ] || [ ! -s "$fdir/s/$b" ]; then missing=$((missing + 1)); continue; fi
    r=$("$build/bin/wavdiff" "$fdir/q/$b" "$fdir/s/$b") || { missing=$((missing + 1)); continue; }
    worst=$(awk -v r="$r" -v w="$worst" 'BEGIN { split(r, v, " "); d = (v[1] != v[2]) ? 1e9 : v[3]; print (d > w) ? d : w }')
done
qm=$(median "${qt[@]}"); sm=$(median "${st[@]}"); ym=$(median "${yt[@]}")
report "| qwfx s | GNU parallel + SoX s | qwfx / SoX | SoX synced s | qwfx / SoX synced | outputs | largest difference |"
report "|---:|---:|---:|---:|---:|---:|---:|"
report "$(awk -v q="$qm" -v s="$sm" -v y="$ym" -v n="$nfiles" -v m="$missing" -v w="$worst" 'BEGIN { printf "| %.3f | %.3f | %.2f | %.3f | %.2f | %d of %d | %s |", q, s, q / s, y, q / y, n - m, n, (w >= 1e9) ? "lengths differ" : w }')"
report ""
rm -rf "$fdir/q" "$fdir/s"
fi

if wants growth; then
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
fi

if wants instructions; then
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
report ""
fi

if wants services; then
# The two sample services: inclusive instructions over their calls, from
# callgrind's call graph (every call, short way and long way).
report "## The sample services (callgrind, $(awk -v m="$cg" 'BEGIN { print m * 60 }') s of stereo)"
report ""
report "| operation | service | calls | instructions | per call |"
report "|---|---|---:|---:|---:|"
cgout="$data/callgrind.out"
for p in "swap-channels|swap-channels" "dither-to-8-bit|dither-to-8-bit --seed 1" "smooth|smooth"; do
    IFS='|' read -r name qargs <<<"$p"
    qwfx_args "$qargs" "$in_cg" "$o"
    rm -f "$o" "$cgout"
    valgrind --tool=callgrind --callgrind-out-file="$cgout" "$qwfx" "${args[@]}" >/dev/null 2>&1
    for svc in GETSAMPLEVALUE16 SETSAMPLEVALUE16; do
        # calls= lines after a cfn= of the service: "calls=COUNT TARGET" then
        # the line with the inclusive cost of those calls.
        r=$(awk -v svc="$svc" '
            /^c?fn=\(/ { id = $1; sub(/^c?fn=/, "", id); nm = $0; sub(/^[^ ]* ?/, "", nm); if (nm != "") names[id] = nm
                         if ($1 ~ /^cfn=/) tgt = names[id] }
            /^calls=/ { split($1, c, "="); want = (tgt == svc); if (want) calls += c[2]; next }
            want { incl += $2; want = 0 }
            END { printf "%d %d", calls, incl }' "$cgout")
        report "$(awk -v n="$name" -v s="$svc" -v r="$r" 'BEGIN { split(r, v, " "); printf "| %s | %s | %d | %d | %.1f |", n, s, v[1], v[2], v[1] ? v[2] / v[1] : 0 }')"
    done
done
rm -f "$o" "$cgout"
fi
echo "bench: report written to $out" >&2
