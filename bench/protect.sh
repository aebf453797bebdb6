#!/usr/bin/env bash
# Speed of protect and unprotect through the command line against the plain tools doing the
# same amount of work:
#   Normal:  100,000 top-level files, against mv of the same entries into a subfolder and back
#   High:    10,000 files of 16 KiB in nested folders, against cp -r
#   Highest: one 256 MiB file, against openssl's Blowfish-CBC
#
#   bench/protect.sh [--program PATH]
#
# Without --program a Release build is made through scripts/run.sh. Work files go to $TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

program=
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=$2; shift 2 ;;
    *) echo "usage: $0 [--program PATH]" >&2; exit 2 ;;
    esac
done
if [ -z "$program" ]; then
    "$here/scripts/run.sh" --version >/dev/null
    program=$here/build/release/app/quillvault
fi
program=$(realpath "$program")

work=$(mktemp -d "${TMPDIR:-/tmp}/qvbench-XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
printf '[SOFTWARE\\Tarnbox6]\nLanguage=0\n' >"$XDG_CONFIG_HOME/Tarnbox6"
printf 'bench password\n' >"$work/password"

now_ns() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
per_second() { awk -v n="$1" -v ns="$2" 'BEGIN { printf "%.0f", (ns > 0 ? n * 1e9 / ns : 0) }'; }

# Runs the program on a folder and prints the nanoseconds it took; a failure ends the bench.
qv() { # command, option, folder
    local start end
    sync
    start=$(now_ns)
    if ! "$program" "$1" "$2" - "$3" <"$work/password" >"$work/log" 2>&1; then
        echo "quillvault $1 $2 failed:" >&2
        grep -vE '^[0-9]+%$' "$work/log" >&2
        exit 1
    fi
    end=$(now_ns)
    echo $((end - start))
}
# Runs a shell command and prints the nanoseconds it took.
timed() {
    local start end
    sync
    start=$(now_ns)
    bash -c "$1"
    end=$(now_ns)
    echo $((end - start))
}

echo "quillvault: $program ($("$program" --version))"
echo "work folder: $work ($(df -h --output=fstype,avail "$work" | tail -n 1 | xargs))"

# --- Normal: moves only ------------------------------------------------------------------------
many=100000
for d in "$work/normal-qv" "$work/normal-mv"; do
    mkdir -p "$d"
    (cd "$d" && seq -f 'file%06g' 1 "$many" | xargs touch)
done
t_np=$(qv p -n "$work/normal-qv")
t_nu=$(qv u -c "$work/normal-qv")
moves="cd '$work/normal-mv' && mkdir sub && find . -mindepth 1 -maxdepth 1 ! -name sub -print0 | xargs -0 mv -t sub"
backs="cd '$work/normal-mv' && find sub -mindepth 1 -maxdepth 1 -print0 | xargs -0 mv -t . && rmdir sub"
t_mv=$(timed "$moves")
t_mb=$(timed "$backs")
left=$(find "$work/normal-qv" -maxdepth 1 -name 'file*' | wc -l)
[ "$left" -eq "$many" ] || { echo "Normal: $left of $many files came back" >&2; exit 1; }
rm -rf "$work/normal-qv" "$work/normal-mv"
echo "Normal, $many top-level files:"
echo "  protect   $(seconds "$t_np") s   mv into a subfolder $(seconds "$t_mv") s   ratio $(ratio "$t_np" "$t_mv") (target 1.5)"
echo "  unprotect $(seconds "$t_nu") s   mv back             $(seconds "$t_mb") s   ratio $(ratio "$t_nu" "$t_mb") (target 1.5)"

# --- High: 10,000 files of 16 KiB ---------------------------------------------------------------
files=10000
python3 - "$work/high-src" "$files" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "d%02d" % (i % 10), "e%02d" % (i // 10 % 10))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(16384))
EOF
cp -r "$work/high-src" "$work/high-qv"
t_cp=$(timed "cp -r '$work/high-src' '$work/high-cp'")
t_hp=$(qv p -h "$work/high-qv")
t_hu=$(qv u -c "$work/high-qv")
diff -r "$work/high-src" "$work/high-qv" -x "$(basename "$program")" >/dev/null ||
    { echo "High: the files differ after unprotecting" >&2; exit 1; }
rm -rf "$work/high-src" "$work/high-qv" "$work/high-cp"
echo "High, $files files of 16 KiB in nested folders:"
echo "  protect   $(seconds "$t_hp") s ($(per_second "$files" "$t_hp") files/s)   cp -r $(seconds "$t_cp") s ($(per_second "$files" "$t_cp") files/s)   ratio $(ratio "$t_hp" "$t_cp")"
echo "  unprotect $(seconds "$t_hu") s ($(per_second "$files" "$t_hu") files/s)   ratio $(ratio "$t_hu" "$t_cp")"

# --- Highest: one 256 MiB file -----------------------------------------------------------------
mib=256
mkdir -p "$work/highest"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/highest/big.bin"
sum=$(sha256sum <"$work/highest/big.bin")
cp "$work/highest/big.bin" "$work/plain.bin"
bf="openssl enc -provider legacy -provider default -bf-cbc -pbkdf2 -pass pass:bench"
t_oe=$(timed "$bf -in '$work/plain.bin' -out '$work/plain.enc'")
t_od=$(timed "$bf -d -in '$work/plain.enc' -out '$work/plain.dec'")
rm -f "$work/plain.bin" "$work/plain.enc" "$work/plain.dec"
t_xp=$(qv p -x "$work/highest")
t_xu=$(qv u -c "$work/highest")
[ "$(sha256sum <"$work/highest/big.bin")" = "$sum" ] ||
    { echo "Highest: the file differs after unprotecting" >&2; exit 1; }
rm -rf "$work/highest"
echo "Highest, one $mib MiB file:"
echo "  protect   $(seconds "$t_xp") s ($(per_second "$mib" "$t_xp") MiB/s)   openssl enc -bf-cbc    $(seconds "$t_oe") s ($(per_second "$mib" "$t_oe") MiB/s)   ratio $(ratio "$t_xp" "$t_oe")"
echo "  unprotect $(seconds "$t_xu") s ($(per_second "$mib" "$t_xu") MiB/s)   openssl enc -d -bf-cbc $(seconds "$t_od") s ($(per_second "$mib" "$t_od") MiB/s)   ratio $(ratio "$t_xu" "$t_od")"
