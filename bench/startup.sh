#!/usr/bin/env bash
# How soon the first window is on screen: the program is started N times under a private X
# server with a window manager, and the time from its start to the first of its windows being
# mapped (a map event, not a poll) is measured. Both first windows are measured: the protect
# window (an ordinary folder) and the unprotect window (a protected folder). Prints every run and
# the median of each; exits 1 when a median is 0.5 s or more.
#
#   bench/startup.sh [--program PATH] [--runs N]
#
# Without --program a Release build is made through scripts/run.sh. One run before the measured
# ones is not counted: it brings the program and its libraries into the page cache.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

program=
runs=9
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--program PATH] [--runs N]" >&2; exit 2 ;;
    esac
done
if [ -z "$program" ]; then
    "$here/scripts/run.sh" --version >/dev/null
    program=$here/build/release/app/quillvault
fi
program=$(realpath "$program")
goal=0.5

# shellcheck source=tests/e2e/xsession.bash
source "$here/tests/e2e/xsession.bash"
x_session_start
x_settings 0

plain="$WORK/plain folder"
locked="$WORK/locked folder"
mkdir -p "$plain" "$locked"
echo "some text" >"$plain/a.txt"
echo "some text" >"$locked/a.txt"
printf 'bench password\n' | "$program" p -n - "$locked" >"$WORK/protect.log" 2>&1 || {
    echo "could not protect the sample folder: $(cat "$WORK/protect.log")" >&2
    exit 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
measure() { # label, then the command line
    local label=$1 i t times=()
    shift
    "$XTOOL" firstmap -t 20 "$@" >/dev/null 2>"$WORK/first" || {
        echo "$label: no window: $(cat "$WORK/first")" >&2
        exit 1
    }
    echo "$label: $(grep -m1 '^first window' "$WORK/first")"
    for i in $(seq "$runs"); do
        t=$("$XTOOL" firstmap -t 20 "$@" 2>"$WORK/run.err") || {
            echo "$label: run $i showed no window: $(cat "$WORK/run.err")" >&2
            exit 1
        }
        times+=("$t")
    done
    local m
    m=$(printf '%s\n' "${times[@]}" | median)
    echo "$label: runs ${times[*]} s; median $m s (goal under $goal s)"
    awk -v m="$m" -v g="$goal" 'BEGIN { exit !(m < g) }' || status=1
}

measure "protect window" "$program" Folderlock "$plain"
measure "unprotect window" "$program" Folderlock "$locked"
exit $status
