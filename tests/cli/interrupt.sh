#!/usr/bin/env bash
# Ctrl+C during a Highest protect stops the walk: status 1 with a word on standard error, the
# folder stays protected, and unprotecting gives every file back.
source "$(dirname "$0")/common.bash"

folder=$WORK/data
make_sample "$folder"
for i in $(seq 1 24); do
    head -c 4M /dev/urandom >"$folder/docs/large $i.bin"
done
before=$(manifest "$folder")

printf 'pw\n' >"$WORK/in"
"$QV" p -x --progress - "$folder" <"$WORK/in" >"$WORK/out" 2>"$WORK/err" &
pid=$!
# The progress lines begin once the engine works; interrupt then.
for _ in $(seq 1 3000); do
    grep -q '%' "$WORK/err" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
done
kill -INT "$pid" 2>/dev/null || true
set +e
wait "$pid"
rc=$?
set -e

expect_status 1 "interrupted protect"
expect_err_has "Stopped" "interrupted protect"
expect_err_has "u -c - '$folder'" "interrupted protect: how to finish"
[ ! -s "$WORK/out" ] || fail "interrupted protect reported success: $(cat "$WORK/out")"
[ -d "$folder/Thumbs.ms" ] || fail "interrupted protect: the folder is not protected"

run_with_input $'pw\n' u -c - "$folder"
expect_status 0 "unprotect after the interrupt"
[ "$(manifest "$folder")" = "$before" ] || fail "files differ after the interrupted protect"
finish
