#!/usr/bin/env bash
# Speed and memory of the High and Highest levels, side by side with openssl and cp on the same
# data, which is made here in a temporary folder (about 3.5 GB of free space are needed there).
#
#   bench/encryption.sh [build folder]     default: build/bench (a Release build, made if missing)
#   RUNS=n (default 3): every figure is the best of n runs, to damp other load on the machine.
#   TMPDIR picks the file system the data lives on.
#
# Our runs end with the data flushed to disk (every protected file is synced, as the levels
# require); openssl and cp do not flush, so their figures are also given with a final sync.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target qv_bench_encryption >/dev/null
drv="$build/bench/qv_bench_encryption"

work=$(mktemp -d "${TMPDIR:-/tmp}/qvbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
get() { sed -n "s/^$1=//p" <<<"$2"; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mibs() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / 1048576 / s }'; }

runs=${RUNS:-3}
password=bench-password
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
bf=(openssl enc -provider legacy -provider default -bf-cbc -K "$(openssl rand -hex 16)"
    -iv "$(openssl rand -hex 8)")

# ---- Highest: one 256 MiB file --------------------------------------------------------------
size=$((256 * 1024 * 1024))
mkdir "$work/highest"
openssl rand -out "$work/highest/data.bin" "$size"
cp "$work/highest/data.bin" "$work/reference.bin"
sync

ssl_enc= ssl_enc_sync= ssl_dec= ssl_dec_sync= qv_enc= qv_dec= peak256=0
for ((run = 0; run < runs; run++)); do
    t=$(now); "${bf[@]}" -in "$work/reference.bin" -out "$work/reference.enc"; e=$(since "$t")
    t=$(now); sync "$work/reference.enc"; es=$(awk -v a="$e" -v b="$(since "$t")" 'BEGIN { print a + b }')
    t=$(now); "${bf[@]}" -d -in "$work/reference.enc" -out "$work/reference.dec"; d=$(since "$t")
    t=$(now); sync "$work/reference.dec"; ds=$(awk -v a="$d" -v b="$(since "$t")" 'BEGIN { print a + b }')
    cmp -s "$work/reference.bin" "$work/reference.dec"
    rm -f "$work/reference.enc" "$work/reference.dec"
    sync
    ssl_enc=$(best "$ssl_enc" "$e"); ssl_enc_sync=$(best "$ssl_enc_sync" "$es")
    ssl_dec=$(best "$ssl_dec" "$d"); ssl_dec_sync=$(best "$ssl_dec_sync" "$ds")

    out=$("$drv" highest-protect "$work/highest/data.bin" "$password")
    [ "$(get ok "$out")" = 1 ]
    qv_enc=$(best "$qv_enc" "$(get seconds "$out")")
    peak256=$(( $(get peak_rss_kib "$out") - $(get idle_rss_kib "$out") ))
    sync
    out=$("$drv" highest-unprotect "$work/highest/646174612E62696E.RN" "$password")
    [ "$(get ok "$out")" = 1 ]
    qv_dec=$(best "$qv_dec" "$(get seconds "$out")")
    cmp -s "$work/reference.bin" "$work/highest/data.bin"
    sync
done
rm -rf "$work/highest" "$work/reference.bin"

echo "Highest level, one 256 MiB file (MiB/s)"
printf '  %-10s %10s %10s %14s %8s %14s\n' "" quillvault openssl "openssl+sync" ratio "ratio(+sync)"
printf '  %-10s %10s %10s %14s %8s %14s\n' protect "$(mibs $size "$qv_enc")" \
    "$(mibs $size "$ssl_enc")" "$(mibs $size "$ssl_enc_sync")" "$(div "$ssl_enc" "$qv_enc")" \
    "$(div "$ssl_enc_sync" "$qv_enc")"
printf '  %-10s %10s %10s %14s %8s %14s\n' unprotect "$(mibs $size "$qv_dec")" \
    "$(mibs $size "$ssl_dec")" "$(mibs $size "$ssl_dec_sync")" "$(div "$ssl_dec" "$qv_dec")" \
    "$(div "$ssl_dec_sync" "$qv_dec")"
echo "  (ratio: quillvault throughput / openssl throughput; target >= 0.90)"

# ---- High: 10,000 files of 16 KiB in nested folders -----------------------------------------
files=10000
"$drv" make-tree "$work/tree" "$files" 16384
sync
cp_s= cp_sync_s= high_enc= high_dec=
for ((run = 0; run < runs; run++)); do
    t=$(now); cp -r "$work/tree" "$work/copy"; c=$(since "$t")
    t=$(now); sync; cs=$(awk -v a="$c" -v b="$(since "$t")" 'BEGIN { print a + b }')
    rm -rf "$work/copy"
    sync
    cp_s=$(best "$cp_s" "$c"); cp_sync_s=$(best "$cp_sync_s" "$cs")

    out=$("$drv" high-protect "$work/tree" "$password")
    [ "$(get failed "$out")" = 0 ] && [ "$(get files "$out")" = "$files" ]
    high_enc=$(best "$high_enc" "$(get seconds "$out")")
    out=$("$drv" high-unprotect "$work/tree" "$password")
    [ "$(get failed "$out")" = 0 ] && [ "$(get files "$out")" = "$files" ]
    high_dec=$(best "$high_dec" "$(get seconds "$out")")
    sync
done
rm -rf "$work/tree"

fps() { awk -v n="$files" -v s="$1" 'BEGIN { printf "%.0f", n / s }'; }
echo
echo "High level, $files files of 16 KiB (files/s)"
printf '  %-10s %10s %10s %10s %8s %12s\n' "" quillvault "cp -r" "cp+sync" ratio "ratio(+sync)"
printf '  %-10s %10s %10s %10s %8s %12s\n' protect "$(fps "$high_enc")" "$(fps "$cp_s")" \
    "$(fps "$cp_sync_s")" "$(div "$cp_s" "$high_enc")" "$(div "$cp_sync_s" "$high_enc")"
printf '  %-10s %10s %10s %10s %8s %12s\n' unprotect "$(fps "$high_dec")" "$(fps "$cp_s")" \
    "$(fps "$cp_sync_s")" "$(div "$cp_s" "$high_dec")" "$(div "$cp_sync_s" "$high_dec")"
echo "  (target >= 5000 files/s)"

# ---- Memory: Highest on a 1 GiB file ---------------------------------------------------------
mkdir "$work/memory"
truncate -s 1G "$work/memory/big.bin" # sparse: the cipher reads zeros at full speed
out=$("$drv" highest-protect "$work/memory/big.bin" "$password")
[ "$(get ok "$out")" = 1 ]
idle=$(get idle_rss_kib "$out")
peak1g=$(( $(get peak_rss_kib "$out") - idle ))
rm -rf "$work/memory"

echo
echo "Highest level, resident set above the program's idle size ($((idle / 1024)) MiB)"
printf '  256 MiB file: %d KiB   1 GiB file: %d KiB   (target < 32768 KiB, constant)\n' \
    "$peak256" "$peak1g"
