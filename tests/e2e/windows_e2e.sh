#!/usr/bin/env bash
# The program's windows driven as a user drives them, on a private X server with xdotool:
# protect a folder through the protect window, then open it from the copy inside it in each way
# (Complete; Temporary, then protect again from the re-protect window; Virtual Drive, then close
# the folder window), checking the folder on disk after every step. On the way: the settings
# window opened and cancelled, two different passwords, and a wrong password before the right
# one. Every window is saved as a picture in each language run.
#   tests/e2e/windows_e2e.sh PROGRAM [--out DIR] [--languages "EN CH"]
# Pictures go to DIR/shots (default build/e2e/shots); a step that does not happen in time saves
# the whole screen to DIR and fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/xsession.bash
source "$here/xsession.bash"

[ $# -ge 1 ] || {
    echo "usage: $0 PROGRAM [--out DIR] [--languages \"EN CH\"]" >&2
    exit 2
}
QV=$(realpath "$1")
shift
OUT=$X_SOURCE_ROOT/build/e2e
LANGUAGES="EN CH"
while [ $# -gt 0 ]; do
    case $1 in
    --out) OUT=$2; shift 2 ;;
    --languages) LANGUAGES=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
QV_NAME=$(basename "$QV")
mkdir -p "$OUT/shots"
OUT=$(realpath "$OUT")
rm -f "$OUT"/shots/*.png "$OUT"/failure-*.png

PASSWORD='e2e Secret 42'
STEP_SECONDS=${QV_E2E_STEP_SECONDS:-20}

x_session_start

step=none
lang=EN
fail() {
    local picture=$OUT/failure-$lang-${step// /-}.png
    "$XTOOL" shot "$picture" 2>/dev/null || picture="(no picture)"
    echo "FAIL [$lang] $step: $*" >&2
    echo "  the screen: $picture" >&2
    local log
    for log in "$WORK"/log-*; do
        [ -s "$log" ] && { echo "  $(basename "$log"):" >&2; sed 's/^/    /' "$log" >&2; }
    done
    exit 1
}

# Starts the program; sets PID. Its output goes to a log of its own, shown on failure.
start_program() { # program, then arguments
    local log=$WORK/log-$lang-${step// /-}
    (cd / && exec "$@") >"$log" 2>&1 &
    PID=$!
    x_track "$PID"
}

# The visible windows of a process, one id a line.
windows_of() { # pid [title pattern]
    xdotool search --onlyvisible --pid "$1" --name "${2:-.}" 2>/dev/null || true
}

window_titles() { # pid
    local w titles=""
    for w in $(windows_of "$1"); do titles="$titles \"$(xdotool getwindowname "$w")\""; done
    echo "${titles:- nothing}"
}

# Waits until exactly one visible window of the process (other than the excluded ones) has
# stayed on screen for a moment; sets WID.
wait_window() { # pid, what, [title pattern], [excluded window ids...]
    local pid=$1 what=$2 pattern=${3:-.}
    shift 3 || shift $#
    local deadline=$((SECONDS + STEP_SECONDS)) seen="" previous="" w x keep
    while [ $SECONDS -lt $deadline ]; do
        kill -0 "$pid" 2>/dev/null || fail "the program ended before the $what appeared"
        seen=""
        for w in $(windows_of "$pid" "$pattern"); do
            keep=1
            for x in "$@"; do [ "$w" = "$x" ] && keep=0; done
            [ $keep -eq 1 ] && seen="$seen $w"
        done
        seen=${seen# }
        if [ -n "$seen" ] && [ "$seen" = "$previous" ] && [ "${seen// /}" = "$seen" ]; then
            WID=$seen
            return 0
        fi
        previous=$seen
        sleep 0.3
    done
    fail "the $what did not appear within ${STEP_SECONDS}s (windows: ${seen:-none})"
}

wait_exit() { # pid, what, seconds
    local deadline=$((SECONDS + $3))
    while kill -0 "$1" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] ||
            fail "the program did not end within $3s after $2 (on screen: $(window_titles "$1"))"
        sleep 0.2
    done
    wait "$1" 2>/dev/null || true
}

# Gives the window the keyboard, as a click on it would.
focus() { # window id
    timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
        fail "window $1 could not be activated"
    sleep 0.3
}

type_text() { xdotool type --delay 25 -- "$1"; }
press() { xdotool key --clearmodifiers "$@"; }

shot() { # name, window id
    "$XTOOL" shot "$OUT/shots/$lang-$1.png" "$2" || fail "no picture of the $1 window"
}

# A folder with names that need care: spaces, a dot file, a subfolder, an empty file.
make_folder() { # folder
    local f=$1
    mkdir -p "$f/sub folder/deeper"
    echo "first file" >"$f/a file.txt"
    printf 'KEY=value\n' >"$f/.env"
    : >"$f/empty"
    head -c 70000 /dev/urandom >"$f/sub folder/picture 1.bin"
    head -c 9000 /dev/urandom >"$f/sub folder/deeper/data.bin"
}

# Top-level names of the reference copy, one a line.
top_names() { (cd "$REF" && find . -mindepth 1 -maxdepth 1 -printf '%f\n'); }

expect_open() { # folder
    local report
    report=$(diff -r --no-dereference -x "$QV_NAME" "$REF" "$1" 2>&1) ||
        fail "the folder is not back as it was: $report"
}

expect_protected() { # folder
    local name found=""
    while read -r name; do
        if [ -e "$1/$name" ] || [ -L "$1/$name" ]; then found="$found '$name'"; fi
    done < <(top_names)
    [ -z "$found" ] || fail "still at the top of the protected folder:$found"
    cmp -s "$QV" "$1/$QV_NAME" || fail "the folder holds no copy of the program"
    # The store root is a folder of the program's own beside the copy.
    local extra
    extra=$(find "$1" -mindepth 1 -maxdepth 1 -type d | wc -l)
    [ "$extra" -ge 1 ] || fail "the protected folder holds no store"
}

drives_folder() { echo "$XDG_RUNTIME_DIR/quillvault/drives"; }

# Drives that exist now: letters in the drives folder, and mounts below the work folder.
expect_no_drive() {
    local letters mounts
    letters=$(find "$(drives_folder)" -mindepth 1 -maxdepth 1 ! -name '.*' 2>/dev/null | wc -l)
    mounts=$(awk -v w="$WORK" 'index($5, w "/") == 1' /proc/self/mountinfo | wc -l)
    if [ "$letters" -ne 0 ] || [ "$mounts" -ne 0 ]; then
        fail "a drive remains: $(ls -A "$(drives_folder)" 2>/dev/null) $mounts mount(s)"
    fi
}

# The unprotect window starts with the password field focused and the stored mode checked.
unprotect_from_copy() { # folder, picture name
    start_program "$1/$QV_NAME"
    wait_window "$PID" "unprotect window"
    UNPROTECT_WID=$WID
    shot "$2" "$WID"
    focus "$WID"
    type_text "$PASSWORD"
    press Return
}

# The settings window from the protect window's link, and Esc closes each window again with
# nothing changed. The link has no key of its own, so it is clicked where it sits: its text ends
# 30 pixels from the window's right edge, in the row above the footer.
settings_and_back() { # folder
    start_program "$QV" Folderlock "$1"
    wait_window "$PID" "protect window"
    local protect=$WID geometry width height
    geometry=$(xdotool getwindowgeometry --shell "$protect")
    width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
    height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
    focus "$protect"
    xdotool mousemove --window "$protect" $((width - 60)) $((height - 72)) click 1
    wait_window "$PID" "settings window" . "$protect"
    shot settings "$WID"
    cp -p "$XDG_CONFIG_HOME/Tarnbox6" "$WORK/settings-before"
    focus "$WID"
    press Escape
    local deadline=$((SECONDS + STEP_SECONDS))
    while windows_of "$PID" | grep -qx "$WID"; do
        [ $SECONDS -lt $deadline ] || fail "Esc did not close the settings window"
        sleep 0.2
    done
    cmp -s "$XDG_CONFIG_HOME/Tarnbox6" "$WORK/settings-before" ||
        fail "the settings changed although the settings window was cancelled"
    focus "$protect"
    press Escape
    wait_exit "$PID" "Esc in the protect window" 30
    expect_open "$1"
}

language_number() {
    case $1 in
    EN) echo 0 ;;
    CH) echo 8 ;;
    *) echo "no language $1" >&2; exit 2 ;;
    esac
}

# The catalogue's folder-window title up to its letter, to tell that window from the others.
folder_window_title() {
    grep -m1 '^Msg_Qv_FolderWindowTitle=' "$X_SOURCE_ROOT/resources/lang/$1.txt" | tr -d '\r' |
        sed -e 's/^[^=]*=//' -e 's/ *%1.*//'
}

scenario() {
    local number folder strength
    number=$(language_number "$lang")
    folder="$WORK/data/$lang/My Folder"
    REF=$WORK/reference/$lang
    mkdir -p "$folder" "$REF"
    make_folder "$folder"
    cp -a "$folder/." "$REF/"

    # Temporary (1) is the stored mode; Complete is never preselected. English protects at the
    # Normal level, Chinese at the Highest, so the files are decrypted for the drive and
    # encrypted again after it, all through the windows.
    strength=0
    [ "$lang" = EN ] || strength=2
    x_settings "$number" EnMode=1 ComboStrength=$strength
    step="settings"
    settings_and_back "$folder"

    step="protect"
    start_program "$QV" Folderlock "$folder"
    wait_window "$PID" "protect window"
    shot protect "$WID"
    focus "$WID"
    # Two different passwords: the balloon, both fields cleared, nothing moved.
    type_text "$PASSWORD"
    press Tab
    type_text "not the same"
    press Return
    sleep 0.6
    "$XTOOL" shot "$OUT/shots/$lang-protect-different-passwords.png" "$WID" 40
    kill -0 "$PID" 2>/dev/null || fail "the protect window closed on two different passwords"
    expect_open "$folder"
    sleep 2 # the balloon's time on screen
    type_text "$PASSWORD"
    press Tab
    type_text "$PASSWORD"
    press Return
    wait_exit "$PID" "Protect" 120
    expect_protected "$folder"

    step="wrong password"
    start_program "$folder/$QV_NAME"
    wait_window "$PID" "unprotect window"
    local unprotect=$WID
    shot unprotect "$WID"
    focus "$WID"
    type_text "wrong $PASSWORD"
    press Return
    wait_window "$PID" "message for a wrong password" . "$unprotect"
    shot wrong-password "$WID"
    expect_protected "$folder"
    focus "$WID"
    press Return
    local deadline=$((SECONDS + STEP_SECONDS))
    while xdotool search --onlyvisible --pid "$PID" --name . 2>/dev/null | grep -qx "$WID"; do
        [ $SECONDS -lt $deadline ] || fail "Enter did not close the message"
        sleep 0.2
    done

    step="complete"
    # The same window takes the right password after the wrong one.
    focus "$unprotect"
    type_text "$PASSWORD"
    press "${COMPLETE_KEYS[@]}" Return
    wait_exit "$PID" "a complete unprotect" 60
    expect_open "$folder"
    [ -x "$folder/$QV_NAME" ] || fail "the copy of the program is gone after a complete unprotect"

    step="protect again"
    # The copy in an ordinary folder is the protector of its own folder.
    start_program "$folder/$QV_NAME"
    wait_window "$PID" "protect window"
    shot protect-own-folder "$WID"
    focus "$WID"
    type_text "$PASSWORD"
    press Tab
    type_text "$PASSWORD"
    press Return
    wait_exit "$PID" "Protect" 120
    expect_protected "$folder"

    step="temporary"
    unprotect_from_copy "$folder" unprotect-temporary
    deadline=$((SECONDS + STEP_SECONDS))
    until diff -r --no-dereference -x "$QV_NAME" "$REF" "$folder" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || expect_open "$folder"
        sleep 0.3
    done
    wait_window "$PID" "re-protect window" . "$UNPROTECT_WID"
    shot reprotect "$WID"
    expect_open "$folder"
    focus "$WID"
    # Both keyboard ways of protecting again: Esc, and Enter on Restore, which has the focus.
    local answer=Escape
    [ "$lang" = EN ] || answer=Return
    press "$answer"
    wait_exit "$PID" "$answer in the re-protect window" 60
    expect_protected "$folder"

    step="virtual drive"
    x_settings "$number" EnMode=0 ComboStrength=$strength
    unprotect_from_copy "$folder" unprotect-virtual-drive
    wait_window "$PID" "folder window" "^$(folder_window_title "$lang")"
    local drive letters
    letters=$(find "$(drives_folder)" -mindepth 1 -maxdepth 1 ! -name '.*' -printf '%f\n' 2>/dev/null)
    [ "$(echo "$letters" | grep -c .)" -eq 1 ] || fail "expected one drive, found: ${letters:-none}"
    drive=$(drives_folder)/$letters
    # The window names the drive that holds the files.
    xdotool getwindowname "$WID" | grep -qF " $letters:" ||
        fail "the folder window \"$(xdotool getwindowname "$WID")\" does not name drive $letters:"
    # The drive shows the data in place; the folder itself stays protected meanwhile.
    local report
    report=$(diff -r --no-dereference "$REF" "$drive/" 2>&1) ||
        fail "the drive does not show the folder's files: $report"
    expect_protected "$folder"
    sleep 0.5 # the list fills in from the file system's watcher
    shot folder-window "$WID"
    focus "$WID"
    press alt+F4
    wait_exit "$PID" "closing the folder window" 60
    expect_no_drive
    expect_protected "$folder"

    # Finally the command line opens it for good: every byte survived the windows' round trips.
    step="final check"
    printf '%s\n' "$PASSWORD" | timeout 120 "$QV" u -c - "$folder" >"$WORK/log-$lang-final" 2>&1 ||
        fail "the command line could not unprotect the folder"
    expect_open "$folder"
    echo "windows_e2e [$lang]: passed"
}

# Tab leaves the password field for the first mode button, Virtual Drive, without choosing it;
# each Right arrow moves the choice one button on: Temporary, then Complete.
COMPLETE_KEYS=(Tab Right Right)

for lang in $LANGUAGES; do
    scenario
done
echo "windows_e2e: passed; pictures in $OUT/shots"
