#!/usr/bin/env bash
# "RightClickMenu" adds the file managers' folder entry with the text whose "##" stand for
# spaces, runs no window, changes nothing when run again, and removes the entry whatever its
# text; a menu copy that cannot be made fails the command and writes no entry.
source "$(dirname "$0")/common.bash"

export HOME=$WORK/home
export XDG_DATA_HOME=$WORK/share
mkdir -p "$HOME"
# No display: a window that tried to open would end the run with an error.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=minimal

dolphin=$XDG_DATA_HOME/kio/servicemenus/quillvault-folder.desktop
nemo=$XDG_DATA_HOME/nemo/actions/quillvault-folder.nemo_action
entry=$XDG_DATA_HOME/applications/quillvault-folder.desktop
scripts=$XDG_DATA_HOME/nautilus/scripts
copy=$XDG_DATA_HOME/tarnbox/$QV_NAME
state() { (cd "$XDG_DATA_HOME" && find . -printf '%p %y %s %T@ %i %m\n' | LC_ALL=C sort); }

# The program carries its version marker, so that a later version knows it is older.
grep -qaF 'QV_FILE_VERSION:6.2.1.0' "$QV" || fail "the program has no version marker"

# "###" reads as "##" then "#", left to right.
run RightClickMenu 1 'Lock##this###folder'
expect_status 0 "enable"
[ -s "$WORK/out" ] && fail "enable wrote to standard output: $(cat "$WORK/out")"
cmp -s "$QV" "$copy" || fail "the menu copy is not the program"
[ -x "$copy" ] || fail "the menu copy cannot run"
for f in "$dolphin" "$nemo" "$entry"; do
    [ -f "$f" ] || fail "missing $f"
done
[ -x "$scripts/Lock this #folder" ] || fail "script: $(ls "$scripts" 2>&1)"
grep -qxF 'Name=Lock this #folder' "$entry" || fail "caption: $(grep Name= "$entry")"
grep -qxF "Exec=\"$copy\" Folderlock %f" "$entry" || fail "command: $(grep Exec= "$entry")"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" >"$WORK/validate" 2>&1 || fail "desktop-file-validate: $(cat "$WORK/validate")"
fi

before=$(state)
sleep 0.05
# "###" reads as "##" then "#", left to right.
run RightClickMenu 1 'Lock##this###folder'
expect_status 0 "enable again"
[ "$(state)" = "$before" ] || fail "enabling again changed: $(diff <(echo "$before") <(state))"

run RightClickMenu 1 'Other##text'
expect_status 0 "new text"
[ -e "$scripts/Lock this #folder" ] && fail "the old script stayed"
[ -x "$scripts/Other text" ] || fail "the new script is missing"

# Any flag but "1" removes the entry, whatever the text.
run RightClickMenu 0 'not##the##text'
expect_status 0 "disable"
for f in "$dolphin" "$nemo" "$entry" "$scripts/Other text"; do
    [ -e "$f" ] && fail "still there: $f"
done
run RightClickMenu yes
expect_status 0 "disable without text"

# The copy cannot be made: the command fails and writes no entry.
rm -rf "$XDG_DATA_HOME"
mkdir -p "$XDG_DATA_HOME"
echo "in the way" >"$XDG_DATA_HOME/tarnbox"
run RightClickMenu 1 'x'
expect_status 1 "copy impossible"
expect_err_has "menu entry could not be changed" "copy impossible"
[ -e "$entry" ] || [ -e "$dolphin" ] || [ -e "$nemo" ] || [ -n "$(ls -A "$scripts" 2>/dev/null)" ] &&
    fail "an entry was written without a copy"

finish
