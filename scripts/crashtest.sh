#!/usr/bin/env bash
# Crash safety: protects and unprotects a generated folder at each level and kills the program
# with SIGKILL at random moments. After every kill the same command is run again, then a
# complete unprotect; every file must come back with its exact content.
#
#   scripts/crashtest.sh [--program PATH] [--kills N] [--levels "n h x"] [--seed N]
#
# --kills is the number of kill points per level, split between protect and unprotect
# (default 50). Without --program a Release build is made through scripts/run.sh.
# Prints one summary line; exits non-zero when a file was lost.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

program=
kills=50
levels="n h x"
seed=$$
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 [--program PATH] [--kills N] [--levels \"n h x\"] [--seed N]" >&2; exit 2 ;;
    esac
done
if [ -z "$program" ]; then
    "$here/scripts/run.sh" --version >/dev/null
    program=$here/build/release/app/quillvault
fi
program=$(realpath "$program")
program_name=$(basename "$program")
RANDOM=$seed

work=$(mktemp -d "${TMPDIR:-/tmp}/qvcrash-XXXXXX")
keep_work=0
cleanup() {
    if [ "$keep_work" -eq 0 ]; then
        chmod -R u+rwx "$work" 2>/dev/null || true
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# Settings of its own, in English so that the kept logs are readable.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
printf '[SOFTWARE\\Tarnbox6]\nLanguage=0\n' >"$XDG_CONFIG_HOME/Tarnbox6"
printf 'crash test password\n' >"$work/password"

# The folder every round starts from: nested folders, files of 0 to about 300 KiB, and for
# Highest a file of a few MiB, so a kill can land in the middle of one file's encryption. For
# High, enough small files in several folders that its work goes to worker threads.
make_sample() { # folder, level
    local d=$1 i size
    mkdir -p "$d/a/b/c" "$d/a/d" "$d/e" "$d/empty folder" "$d/ünï"
    : >"$d/empty"
    for i in $(seq 1 40); do
        size=$(((RANDOM * 32768 + RANDOM) % 300000))
        case $((i % 5)) in
        0) head -c "$size" /dev/urandom >"$d/file $i" ;;
        1) head -c "$size" /dev/urandom >"$d/a/f$i.bin" ;;
        2) head -c "$size" /dev/urandom >"$d/a/b/c/f$i" ;;
        3) head -c "$size" /dev/urandom >"$d/a/d/f$i.txt" ;;
        4) head -c "$size" /dev/urandom >"$d/ünï/数$i" ;;
        esac
    done
    head -c 8191 /dev/urandom >"$d/e/8191"
    head -c 8192 /dev/urandom >"$d/e/8192"
    if [ "$2" = x ]; then
        head -c $((5 * 1024 * 1024)) /dev/urandom >"$d/e/several MiB"
    fi
    if [ "$2" = h ]; then
        mkdir -p "$d/many" "$d/a/many"
        for i in $(seq 1 80); do
            head -c $((RANDOM % 20000)) /dev/urandom >"$d/$([ $((i % 2)) = 0 ] && echo a/)many/s$i"
        done
    fi
}

manifest() { # folder: "sha256  ./path" of every file, the program copy left out
    (cd "$1" && find . -type f ! -path "./$program_name" -print0 | LC_ALL=C sort -z |
        xargs -0 -r sha256sum)
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Runs a command to its end; prints its duration in milliseconds.
timed() { # option letter of p or u, folder, log
    local start
    start=$(now_ms)
    "$program" "$1" "$2" - "$3" <"$work/password" >"$4" 2>&1 || true
    echo $(($(now_ms) - start))
}

tried=0
finished=0
lost=0
misplaced=0
stray=0
report_loss() { # level, operation, delay, folder, missing lines
    keep_work=1
    local saved=$work/lost-$tried
    cp -a "$4" "$saved" 2>/dev/null || true
    {
        echo "LOST at level $1, $2 killed after $3 ms (folder kept in $saved):"
        printf '%s\n' "$5" | head -n 20
        echo "-- program output:"
        cat "$work/log-kill" "$work/log-again" "$work/log-final" 2>/dev/null | grep -vE '^[0-9]+%$' | tail -n 20
    } >&2
}

for level in $levels; do
    master=$work/master-$level
    make_sample "$master" "$level"
    expected=$(manifest "$master")
    d=$work/folder

    # Calibrate: how long each command takes here, run to its end.
    rm -rf "$d" && cp -a "$master" "$d"
    t_protect=$(timed p "-$level" "$d" "$work/log-cal")
    t_unprotect=$(timed u -c "$d" "$work/log-cal")
    if [ "$(manifest "$d")" != "$expected" ]; then
        echo "level $level: an uninterrupted protect and unprotect does not give the files back" >&2
        cat "$work/log-cal" >&2
        lost=$((lost + 1))
        continue
    fi
    echo "level $level: protect ${t_protect} ms, unprotect ${t_unprotect} ms" >&2

    # Until the wanted number of kills has landed inside the work (a run may end first).
    level_landed=0
    for ((k = 0; level_landed < kills && k < 4 * kills; k++)); do
        if ((k % 2 == 0)); then
            op=p opt=-$level duration=$t_protect
        else
            op=u opt=-c duration=$t_unprotect
        fi
        chmod -R u+rwx "$d" 2>/dev/null || true
        rm -rf "$d" && cp -a "$master" "$d"
        if [ "$op" = u ]; then
            "$program" p "-$level" - "$d" <"$work/password" >"$work/log-pre" 2>&1 || {
                echo "level $level: protect before the unprotect kill failed" >&2
                cat "$work/log-pre" >&2
            }
        fi
        # Anywhere from the start-up to the very end of the work.
        delay=$((duration * (2 + RANDOM % 97) / 100))
        "$program" "$op" "$opt" - "$d" <"$work/password" >"$work/log-kill" 2>&1 &
        pid=$!
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        kill -KILL "$pid" 2>/dev/null || true
        set +e
        wait "$pid" 2>/dev/null
        status=$?
        set -e
        if [ "$status" -ne 137 ]; then
            finished=$((finished + 1))
        else
            tried=$((tried + 1))
            level_landed=$((level_landed + 1))
        fi

        # The same command again, then a complete unprotect.
        "$program" "$op" "$opt" - "$d" <"$work/password" >"$work/log-again" 2>&1 || true
        "$program" u -c - "$d" <"$work/password" >"$work/log-final" 2>&1 || true

        chmod -R u+rwx "$d" 2>/dev/null || true
        actual=$(manifest "$d")
        missing=$(LC_ALL=C comm -23 <(printf '%s\n' "$expected" | LC_ALL=C sort) \
            <(printf '%s\n' "$actual" | LC_ALL=C sort))
        extra=$(LC_ALL=C comm -13 <(printf '%s\n' "$expected" | cut -c67- | LC_ALL=C sort) \
            <(printf '%s\n' "$actual" | cut -c67- | LC_ALL=C sort))
        if [ -n "$missing" ]; then
            lost=$((lost + $(printf '%s\n' "$missing" | wc -l)))
            # Content that did come back, but under another name.
            elsewhere=$(LC_ALL=C comm -12 <(printf '%s\n' "$missing" | cut -c1-64 | LC_ALL=C sort) \
                <(printf '%s\n' "$actual" | cut -c1-64 | LC_ALL=C sort -u) | wc -l)
            misplaced=$((misplaced + elsewhere))
            report_loss "$level" "$op" "$delay" "$d" "$missing"
        fi
        if [ -n "$extra" ]; then
            stray=$((stray + $(printf '%s\n' "$extra" | wc -l)))
            echo "level $level, $op killed after $delay ms: stray files: $(echo $extra)" >&2
        fi
    done
done

echo "crashtest: kill points tried $tried, files lost $lost ($misplaced back under another name)," \
    "stray files $stray; $finished runs ended before their kill"
[ "$lost" -eq 0 ]
