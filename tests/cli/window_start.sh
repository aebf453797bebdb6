#!/usr/bin/env bash
# One program for windows and terminal: where no display is named the windows are never tried
# (QT_QPA_PLATFORM alone names none), and p, u and the other commands keep to the terminal even
# where one is named. The display named here does not exist, so a run that tried to open
# windows would fail or wait, never end as the terminal run does.
source "$(dirname "$0")/common.bash"

unset DISPLAY WAYLAND_DISPLAY
folder=$WORK/data
make_sample "$folder"
before=$(manifest "$folder")

run_limited() { # environment words, then --, then arguments
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    set +e
    env "${envs[@]}" timeout 60 "$QV" "$@" </dev/null >"$WORK/out" 2>"$WORK/err"
    rc=$?
    set -e
}

# The commands, with a display named that cannot be reached.
for display in DISPLAY=:97 WAYLAND_DISPLAY=qv-missing-display; do
    run_limited "$display" -- --version
    expect_status 0 "--version with $display"
    grep -q "6.21" "$WORK/out" || fail "--version with $display: $(cat "$WORK/out")"

    run_limited "$display" -- p -n "pass word" "$folder"
    expect_status 0 "p with $display"
    [ -d "$folder" ] && [ "$(manifest "$folder")" != "$before" ] || fail "p with $display left the folder as it was"
    run_limited "$display" -- u -c "pass word" "$folder"
    expect_status 0 "u with $display"
    [ "$(manifest "$folder")" = "$before" ] || fail "u with $display did not give the folder back"

    run_limited "$display" -- folderlock "$folder"
    expect_status 2 "a command in the wrong letter case with $display"
done

# No display: a start without arguments and "Folderlock" stay on the terminal, also with the
# Qt platform set, and end by themselves.
for qpa in "" QT_QPA_PLATFORM=offscreen; do
    run_limited ${qpa:+"$qpa"} HOME="$WORK" -- Folderlock "$folder"
    [ "$rc" -ne 124 ] || fail "Folderlock without a display waited ($qpa)"
    grep -qi "connect to display\|qt\.qpa\|xcb" "$WORK/err" && fail "Folderlock without a display tried one ($qpa): $(cat "$WORK/err")"
    run_limited ${qpa:+"$qpa"} HOME="$WORK" --
    [ "$rc" -ne 124 ] || fail "a start without arguments and without a display waited ($qpa)"
    grep -qi "connect to display\|qt\.qpa\|xcb" "$WORK/err" && fail "a start without a display tried one ($qpa): $(cat "$WORK/err")"
done
[ "$(manifest "$folder")" = "$before" ] || fail "the folder changed"

finish
