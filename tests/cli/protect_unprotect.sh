#!/usr/bin/env bash
# Protect and unprotect through the program at every level, with the password in the arguments
# and on standard input; a wrong password fails with the engine's message and changes nothing.
source "$(dirname "$0")/common.bash"

password='correct horse'
locked=$(message Msg_LockSucceed)
unlocked=$(message Msg_CompleteUnlock)
wrong=$(message Msg_MFun_WrongPswUseRestor)

# level option, how "p" gets the password, how "u" gets it
for case in "-n arg stdin" "-h stdin arg" "-x stdin stdin"; do
    read -r level pin uin <<<"$case"
    what="level $level"
    folder=$WORK/data$level
    make_sample "$folder"
    before=$(manifest "$folder")

    if [ "$pin" = arg ]; then
        run p "$level" "$password" "$folder"
    else
        run_with_input "$password"$'\n' p "$level" - "$folder"
    fi
    expect_status 0 "$what: protect"
    [ "$(cat "$WORK/out")" = "$locked" ] || fail "$what: protect said \"$(cat "$WORK/out")\""
    # Only the store, the look of a protected folder and the program copy stay in sight.
    visible=$(cd "$folder" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)
    expected=$(printf '%s\n' .directory .hidden Thumbs.ms "$QV_NAME" desktop.ini | LC_ALL=C sort)
    [ "$visible" = "$expected" ] || fail "$what: after protecting the folder shows: $visible"
    [ -z "$(manifest "$folder" | grep -F -e ' ./notes.txt' -e ' ./docs/' || true)" ] ||
        fail "$what: files still in sight"

    # A wrong password: status 1, the engine's message, nothing changed.
    state=$(top_listing "$folder")
    run_with_input 'correct horse '$'\n' u -c - "$folder"
    expect_status 3 "$what: wrong password"
    expect_err_has "$wrong" "$what: wrong password"
    [ ! -s "$WORK/out" ] || fail "$what: wrong password wrote to standard output"
    [ "$(top_listing "$folder")" = "$state" ] || fail "$what: wrong password changed the folder"

    if [ "$uin" = arg ]; then
        run u -c "$password" "$folder"
    else
        run_with_input "$password"$'\n' u -c - "$folder"
    fi
    expect_status 0 "$what: unprotect"
    [ "$(cat "$WORK/out")" = "$unlocked" ] || fail "$what: unprotect said \"$(cat "$WORK/out")\""
    [ ! -e "$folder/Thumbs.ms" ] || fail "$what: the store is still there"
    [ "$(manifest "$folder")" = "$before" ] || fail "$what: files differ after unprotecting"
done

# Given a relative path and a trailing "/", the folder is found from the current folder.
folder=$WORK/relative
make_sample "$folder"
before=$(manifest "$folder")
cd "$WORK"
run p -h "$password" relative/
expect_status 0 "relative path: protect"
[ -d "$folder/Thumbs.ms" ] || fail "relative path: no store in $folder"
cd "$folder"
run u -c "$password" .
cd /
expect_status 0 "relative path: unprotect"
[ "$(manifest "$folder")" = "$before" ] || fail "relative path: files differ"

finish
