#!/usr/bin/env bash
# The temporary (-t) and virtual-drive (-i) modes through the program at every level: the answer
# decides whether the folder is protected again, files added while it is open are kept, Ctrl+C
# closes it, no drive stays, and a SIGKILL while the folder is open loses nothing. Then the
# program copy started inside a protected folder, with the version gate of the folder's record.
source "$(dirname "$0")/common.bash"

export XDG_RUNTIME_DIR=$WORK/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
DRIVES=$XDG_RUNTIME_DIR/quillvault/drives

mounts_in_work() {
    awk -v w="$WORK/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
# Never walk into a drive when the work folder goes: whatever is mounted there goes first.
unmount_drives() {
    local m
    while read -r m; do
        [ -n "$m" ] || continue
        fusermount3 -u -z "$m" 2>/dev/null || fusermount -u -z "$m" 2>/dev/null ||
            umount -l "$m" 2>/dev/null || true
    done < <(mounts_in_work)
}
eval "original_$(declare -f cleanup)"
cleanup() {
    unmount_drives
    original_cleanup
}

if [ -w /dev/fuse ] && command -v bindfs >/dev/null; then
    echo "drives are bindfs mounts"
else
    echo "drives are symbolic links: /dev/fuse or bindfs is missing, FUSE is not tried"
fi

locked=$(message Msg_LockSucceed)
unlocked=$(message Msg_CompleteUnlock)

expect_no_drives() { # what
    [ -z "$(mounts_in_work)" ] || fail "$1: still mounted: $(mounts_in_work)"
    [ -z "$(ls -A "$DRIVES" 2>/dev/null)" ] || fail "$1: the drives folder holds $(ls -A "$DRIVES")"
}
expect_protected() { # folder, what
    [ -d "$1/Thumbs.ms" ] || fail "$2: the folder is not protected"
    [ -z "$(manifest "$1" | grep -F -e ' ./notes.txt' || true)" ] || fail "$2: files in sight"
}
# Unprotects completely and compares with the manifest given.
expect_back() { # folder, manifest, what
    run_with_input $'pw\n' u -c - "$1"
    expect_status 0 "$3: complete unprotect"
    [ "$(manifest "$1")" = "$2" ] || fail "$3: files differ after the complete unprotect"
}

# Starts the program in the background on a fifo that stays open, so the prompts wait.
start_open() { # arguments
    rm -f "$WORK/fifo"
    mkfifo "$WORK/fifo"
    "$QV" "$@" <"$WORK/fifo" >"$WORK/out" 2>"$WORK/err" &
    pid=$!
    exec 3>"$WORK/fifo"
}
wait_for_err() { # text
    local i
    for i in $(seq 1 3000); do
        grep -qF -- "$1" "$WORK/err" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}
finish_open() {
    exec 3>&-
    set +e
    wait "$pid" 2>/dev/null # a SIGKILL below is on purpose: no report of it
    rc=$?
    set -e
}
drive_path() { sed -nE 's/.*files are at (.*)$/\1/p' "$WORK/err" | tail -1; }

for level in -n -h -x; do
    folder=$WORK/data$level
    make_sample "$folder"
    before=$(manifest "$folder")

    # Temporary: the answer decides; the end of the input protects again.
    for answer in r c eof; do
        what="level $level, -t answered $answer"
        run p "$level" pw "$folder"
        expect_status 0 "$what: protect"
        case $answer in
        eof) run_with_input $'pw\n' u -t - "$folder" ;;
        *) run_with_input "pw"$'\n'"$answer"$'\n' u -t - "$folder" ;;
        esac
        expect_status 0 "$what"
        if [ "$answer" = c ]; then
            [ "$(cat "$WORK/out")" = "$unlocked" ] || fail "$what: said \"$(cat "$WORK/out")\""
            [ ! -e "$folder/Thumbs.ms" ] || fail "$what: the folder is protected"
            [ "$(manifest "$folder")" = "$before" ] || fail "$what: files differ"
        else
            [ "$(cat "$WORK/out")" = "$locked" ] || fail "$what: said \"$(cat "$WORK/out")\""
            expect_protected "$folder" "$what"
            expect_back "$folder" "$before" "$what"
        fi
    done

    # Temporary, with a file added while the folder is open.
    what="level $level, -t with a file added"
    run p "$level" pw "$folder"
    start_open u -t - "$folder"
    echo pw >&3
    if wait_for_err "unprotected for now"; then
        echo "added while open" >"$folder/added.txt"
        echo r >&3
    else
        fail "$what: the prompt never came: $(cat "$WORK/err")"
    fi
    finish_open
    expect_status 0 "$what"
    expect_protected "$folder" "$what"
    [ ! -e "$folder/added.txt" ] || fail "$what: the added file was not protected"
    run_with_input $'pw\n' u -c - "$folder"
    [ "$(cat "$folder/added.txt" 2>/dev/null)" = "added while open" ] ||
        fail "$what: the added file did not come back"
    rm -f "$folder/added.txt"
    [ "$(manifest "$folder")" = "$before" ] || fail "$what: files differ"

    # Virtual drive: the files are there until Enter, a file added there is kept.
    what="level $level, -i"
    run p "$level" pw "$folder"
    start_open u -i - "$folder"
    echo pw >&3
    if wait_for_err "Press Enter"; then
        drive=$(drive_path)
        [ "$(manifest "$drive")" = "$before" ] || fail "$what: the drive does not show the files"
        echo "made on the drive" >"$drive/on drive.txt"
        echo >&3
    else
        fail "$what: the drive never opened: $(cat "$WORK/err")"
    fi
    finish_open
    expect_status 0 "$what"
    [ "$(cat "$WORK/out")" = "$locked" ] || fail "$what: said \"$(cat "$WORK/out")\""
    expect_no_drives "$what"
    expect_protected "$folder" "$what"
    run_with_input $'pw\n' u -c - "$folder"
    expect_status 0 "$what: complete unprotect"
    [ "$(cat "$folder/on drive.txt" 2>/dev/null)" = "made on the drive" ] ||
        fail "$what: the file made on the drive did not come back"
    rm -f "$folder/on drive.txt"
    [ "$(manifest "$folder")" = "$before" ] || fail "$what: files differ"
done

folder=$WORK/data-x
before=$(manifest "$folder")

# Ctrl+C while the drive is open closes it; the files are encrypted again in full.
for mode in -i -t; do
    what="Ctrl+C during $mode"
    run p -x pw "$folder"
    start_open u "$mode" - "$folder"
    echo pw >&3
    wait_for_err "$([ "$mode" = -i ] && echo "Press Enter" || echo "unprotected for now")" ||
        fail "$what: never opened: $(cat "$WORK/err")"
    kill -INT "$pid"
    finish_open
    expect_status 0 "$what"
    expect_err_has "Interrupted" "$what"
    if grep -qiF "stopped" "$WORK/err"; then fail "$what: the work after was stopped"; fi
    expect_no_drives "$what"
    expect_protected "$folder" "$what"
    expect_back "$folder" "$before" "$what"
done

# SIGKILL while the folder is open: the drive's files lie decrypted in the store and the next
# unprotect gives them back; the temporary mode's files are in the folder already.
for mode in -i -t; do
    what="SIGKILL during $mode"
    run p -x pw "$folder"
    start_open u "$mode" - "$folder"
    echo pw >&3
    wait_for_err "$([ "$mode" = -i ] && echo "Press Enter" || echo "unprotected for now")" ||
        fail "$what: never opened: $(cat "$WORK/err")"
    kill -KILL "$pid"
    finish_open
    if [ "$mode" = -i ]; then
        expect_back "$folder" "$before" "$what"
        unmount_drives # a killed run cannot remove its drive
    else
        [ ! -e "$folder/Thumbs.ms" ] || fail "$what: the folder is protected"
        [ "$(manifest "$folder")" = "$before" ] || fail "$what: files differ"
    fi
done

# A dot file made in the data folder through the drive is the user's: the complete unprotect
# brings it back with the rest.
what="dot file on the drive"
run p -h pw "$folder"
start_open u -i - "$folder"
echo pw >&3
if wait_for_err "Press Enter"; then
    echo "hidden note" >"$(drive_path)/.note"
    echo >&3
fi
finish_open
expect_status 0 "$what"
run_with_input $'pw\n' u -c - "$folder"
expect_status 0 "$what: complete unprotect"
[ ! -e "$folder/Thumbs.ms" ] || fail "$what: the store stayed"
[ "$(cat "$folder/.note" 2>/dev/null)" = "hidden note" ] || fail "$what: the dot file did not come back"
rm -f "$folder/.note"
[ "$(manifest "$folder")" = "$before" ] || fail "$what: files differ"

# The program copy inside a protected folder: the mode, then the password; a record of a newer
# version is refused before anything is asked.
what="program copy"
run p -h pw "$folder"
copy=$folder/$QV_NAME
[ -x "$copy" ] || fail "$what: no program copy in the folder"
printf 't\nwrong\npw\nr\n' >"$WORK/in"
set +e
(cd / && "$copy" <"$WORK/in" >"$WORK/out" 2>"$WORK/err")
rc=$?
set -e
expect_status 0 "$what, temporary"
expect_err_has "$(message Msg_MFun_WrongPswUseRestor)" "$what, temporary"
expect_err_has "$(message Msg_PasswordHint)" "$what, temporary"
expect_protected "$folder" "$what, temporary"
[ -x "$copy" ] || fail "$what: the program copy went"

chmod u+rwx "$folder/Thumbs.ms"
record=$(find "$folder/Thumbs.ms" -name System.db)
printf '\x037.0' | dd of="$record" bs=1 seek=1441 conv=notrunc status=none
chmod 000 "$folder/Thumbs.ms"
printf 'c\npw\n' >"$WORK/in"
set +e
"$copy" <"$WORK/in" >"$WORK/out" 2>"$WORK/err"
rc=$?
set -e
expect_status 4 "$what, newer version"
refusal=$(message Msg_ShouldNotUnprtectWithOldVersion)
refusal=${refusal/\%s/7.0}
refusal=${refusal/\%s/6.21}
expect_err_has "$refusal" "$what, newer version"
expect_protected "$folder" "$what, newer version"

chmod u+rwx "$folder/Thumbs.ms"
printf '\x046.21' | dd of="$record" bs=1 seek=1441 conv=notrunc status=none
chmod 000 "$folder/Thumbs.ms"
printf 'c\npw\n' >"$WORK/in"
set +e
"$copy" <"$WORK/in" >"$WORK/out" 2>"$WORK/err"
rc=$?
set -e
expect_status 0 "$what, complete"
[ "$(manifest "$folder")" = "$before" ] || fail "$what: files differ"
expect_no_drives "at the end"
finish
