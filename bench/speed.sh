#!/usr/bin/env bash
# Speed of protect and unprotect through the command line against the least work that gives the
# same result:
#   Highest: 8 files of 32 MiB, and 2,000 files of 64 KiB, against openssl's Blowfish-CBC over
#            the same files, in one stream (one process after another) and in as many parallel
#            streams as there are cores; each followed by one sync, since our files are flushed
#   High:    10,000 files of 16 KiB in nested folders, against a bare C loop (bench/high_loop.c)
#
#   bench/speed.sh [--program PATH] [--runs N] [--only highest|high]
#
# Every time is the best of N runs (default 3). Ratios are speeds, ours / reference: 1.00 is as
# fast as the reference, 0.50 half as fast. Peak memory is the largest resident set of our runs.
# Without --program a Release build is made through scripts/run.sh. TMPDIR picks the file system.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

program= runs=3 only=
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: $0 [--program PATH] [--runs N] [--only highest|high]" >&2; exit 2 ;;
    esac
done
case $only in '' | highest | high) ;; *) echo "--only takes highest or high" >&2; exit 2 ;; esac
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a positive number" >&2; exit 2; }
if [ -z "$program" ]; then
    "$here/scripts/run.sh" --version >/dev/null
    program=$here/build/release/app/quillvault
fi
program=$(realpath "$program")
program_name=$(basename "$program")
if [ ! -x /usr/bin/time ]; then
    apt-get install -y time >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y time >/dev/null; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qvspeed-XXXXXX")
# Protected stores are left without permissions: they must be opened up before they can go.
trap 'chmod -R u+rwx "$work" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
printf '[SOFTWARE\\Tarnbox6]\nLanguage=0\n' >"$XDG_CONFIG_HOME/Tarnbox6"
printf 'bench password\n' >"$work/password"
cc -O2 -o "$work/high_loop" "$here/bench/high_loop.c"
cores=$(nproc)
bf=(openssl enc -provider legacy -provider default -bf-cbc -K "$(openssl rand -hex 16)"
    -iv "$(openssl rand -hex 8)")

now_ns() { date +%s%N; }
best() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
speed() { awk -v ours="$1" -v ref="$2" 'BEGIN { printf "%.2f", (ours > 0 ? ref / ours : 0) }'; }

# The commit a program was built from, where its build folder tells.
source_of() {
    local cache src
    cache=$(dirname "$(dirname "$1")")/CMakeCache.txt
    [ -f "$cache" ] || { echo unknown; return; }
    src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
    git -C "$src" describe --always --dirty --abbrev=7 2>/dev/null || echo unknown
}

# Runs the program on a folder; prints "nanoseconds peak-KiB". A failure ends the bench.
qv() { # command, option, folder
    local start end
    sync
    start=$(now_ns)
    if ! /usr/bin/time -f %M -o "$work/rss" "$program" "$1" "$2" - "$3" <"$work/password" \
        >"$work/log" 2>&1; then
        echo "quillvault $1 $2 failed:" >&2
        grep -vE '^[0-9]+%$' "$work/log" >&2
        exit 1
    fi
    end=$(now_ns)
    echo "$((end - start)) $(tail -n 1 "$work/rss")"
}
# Runs a shell command and prints the nanoseconds it took.
timed() {
    local start end
    sync
    start=$(now_ns)
    bash -c "$1" >/dev/null
    end=$(now_ns)
    echo $((end - start))
}
same() { # folder, copy: the copy holds the same files, our program's copy left out
    diff -r -x "$program_name" "$1" "$2" >/dev/null ||
        { echo "$2 differs from $1 after the round trip" >&2; exit 1; }
}

# One stream per list of files: each file encrypted, then decrypted into a third folder.
# Writes the scripts $work/enc-K and $work/dec-K for K streams.
ssl_scripts() { # source folder, streams
    local src=$1 k=$2 i
    for ((i = 0; i < k; i++)); do : >"$work/enc-$i"; : >"$work/dec-$i"; done
    i=0
    while IFS= read -r -d '' f; do
        echo "${bf[*]} -in '$src/$f' -out '$work/enc/$f'" >>"$work/enc-$((i % k))"
        echo "${bf[*]} -d -in '$work/enc/$f' -out '$work/dec/$f'" >>"$work/dec-$((i % k))"
        i=$((i + 1))
    done < <(cd "$src" && find . -type f -printf '%P\0' | LC_ALL=C sort -z)
}
ssl_run() { # kind (enc|dec), streams
    local i cmd=""
    for ((i = 0; i < $2; i++)); do cmd+="bash '$work/$1-$i' & "; done
    timed "${cmd}wait; sync"
}

row() { printf '  %-10s %9s %13s %7s %13s %7s %9s\n' "$@"; }

echo "quillvault: $program ($("$program" --version), commit $(source_of "$program"))"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')   machine: $(nproc) cores, $(uname -m)," \
    "TMPDIR on $(df --output=fstype "$work" | tail -n 1 | xargs) ($work)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   best of $runs runs"

# --- Highest ----------------------------------------------------------------------------------
highest() { # name, count, KiB per file
    local name=$1 count=$2 kib=$3 i r t
    local src=$work/$name-src qvd=$work/$name-qv out m k
    mkdir -p "$src"
    for ((i = 0; i < count; i++)); do
        printf '%s/f%05d.bin\n' "$src" "$i"
    done | while read -r f; do head -c $((kib * 1024)) /dev/urandom >"$f"; done
    local p= u= e1= d1= en= dn= rss=0
    for ((r = 0; r < runs; r++)); do
        rm -rf "$qvd"; cp -r "$src" "$qvd"
        out=$(qv p -x "$qvd"); read -r t m <<<"$out"; p=$(best "$p" "$t"); rss=$((m > rss ? m : rss))
        out=$(qv u -c "$qvd"); read -r t m <<<"$out"; u=$(best "$u" "$t"); rss=$((m > rss ? m : rss))
        same "$src" "$qvd"
        rm -rf "$qvd"
        for k in 1 "$cores"; do
            rm -rf "$work/enc" "$work/dec"; mkdir -p "$work/enc" "$work/dec"
            ssl_scripts "$src" "$k"
            t=$(ssl_run enc "$k")
            if [ "$k" = 1 ]; then e1=$(best "$e1" "$t"); else en=$(best "$en" "$t"); fi
            t=$(ssl_run dec "$k")
            if [ "$k" = 1 ]; then d1=$(best "$d1" "$t"); else dn=$(best "$dn" "$t"); fi
            same "$src" "$work/dec"
        done
        rm -rf "$work/enc" "$work/dec"
    done
    rm -rf "$src"
    echo "Highest, $count files of $kib KiB (reference: openssl enc -bf-cbc, then sync):"
    row "" "ours s" "1 stream s" ratio "$cores streams s" ratio "peak KiB"
    row protect "$(seconds "$p")" "$(seconds "$e1")" "$(speed "$p" "$e1")" "$(seconds "$en")" \
        "$(speed "$p" "$en")" "$rss"
    row unprotect "$(seconds "$u")" "$(seconds "$d1")" "$(speed "$u" "$d1")" "$(seconds "$dn")" \
        "$(speed "$u" "$dn")" ""
}

# --- High -------------------------------------------------------------------------------------
high() {
    local files=10000 r t m out src=$work/high-src
    python3 - "$src" "$files" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
with open("/dev/urandom", "rb") as random:
    for i in range(count):
        d = os.path.join(root, "d%02d" % (i % 10), "e%02d" % (i // 10 % 10))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
            f.write(random.read(16384))
EOF
    local p= u= lp= lu= rss=0
    for ((r = 0; r < runs; r++)); do
        rm -rf "$work/high-qv"; cp -r "$src" "$work/high-qv"
        out=$(qv p -h "$work/high-qv"); read -r t m <<<"$out"; p=$(best "$p" "$t"); rss=$((m > rss ? m : rss))
        out=$(qv u -c "$work/high-qv"); read -r t m <<<"$out"; u=$(best "$u" "$t"); rss=$((m > rss ? m : rss))
        same "$src" "$work/high-qv"
        rm -rf "$work/high-qv"
        rm -rf "$work/high-loop"; cp -r "$src" "$work/high-loop"
        lp=$(best "$lp" "$(timed "'$work/high_loop' p '$work/high-loop'")")
        lu=$(best "$lu" "$(timed "'$work/high_loop' u '$work/high-loop'")")
        same "$src" "$work/high-loop"
        rm -rf "$work/high-loop"
    done
    rm -rf "$src"
    echo "High, $files files of 16 KiB in nested folders (reference: bench/high_loop.c):"
    printf '  %-10s %9s %9s %7s %9s\n' "" "ours s" "loop s" ratio "peak KiB"
    printf '  %-10s %9s %9s %7s %9s\n' protect "$(seconds "$p")" "$(seconds "$lp")" \
        "$(speed "$p" "$lp")" "$rss"
    printf '  %-10s %9s %9s %7s %9s\n' unprotect "$(seconds "$u")" "$(seconds "$lu")" \
        "$(speed "$u" "$lu")" ""
}

if [ "$only" != high ]; then
    highest big 8 32768
    highest small 2000 64
fi
[ "$only" = highest ] || high
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
