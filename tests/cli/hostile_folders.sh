#!/usr/bin/env bash
# Folders as Linux users have them, through the program: dot items, names that are not UTF-8
# (the folder's own name included), a planted link where the store belongs, and a folder that
# cannot be listed. Success means nothing of the user's is left readable; anything else fails.
source "$(dirname "$0")/common.bash"

# Everything below a folder, names as bytes (hex) with kind, mode and content digest, the
# program copy left out.
deep_manifest() { # folder
    (cd "$1" && find . -mindepth 1 ! -path "./$QV_NAME" -printf '%y %m %p\n' | LC_ALL=C sort |
        while read -r kind mode path; do
            if [ "$kind" = f ]; then
                sum=$(sha256sum <"$path" | cut -c1-16)
            else
                sum=-
            fi
            printf '%s %s %s %s\n' "$(printf '%s' "$path" | od -An -tx1 | tr -d ' \n')" \
                "$kind" "$mode" "$sum"
        done)
}

for level in -n -h -x; do
    what="level $level"
    folder=$WORK/project$level$'\xe9'
    mkdir -p "$folder/.git/objects" "$folder/src" "$folder/recycle"
    echo "API_KEY=0123" >"$folder/.env"
    echo "ref: refs/heads/main" >"$folder/.git/HEAD"
    head -c 5000 /dev/urandom >"$folder/.git/objects/pack"
    echo "int main() {}" >"$folder/src/main.c"
    printf 'latin-1 name\n' >"$folder/src/caf"$'\xe9'".txt"
    echo "mine" >"$folder/recycle/note"
    echo "secret" >"$folder/private"
    chmod 600 "$folder/private"
    before=$(deep_manifest "$folder")

    run p "$level" pw "$folder"
    expect_status 0 "$what: protect"
    visible=$(cd "$folder" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)
    expected=$(printf '%s\n' .directory .hidden Thumbs.ms "$QV_NAME" desktop.ini | LC_ALL=C sort)
    [ "$visible" = "$expected" ] || fail "$what: after protecting the folder shows: $visible"
    if [ "$level" != -n ]; then
        chmod u+rwx "$folder/Thumbs.ms"
        if grep -rqF -e "API_KEY=0123" -e "int main" "$folder/Thumbs.ms"; then
            fail "$what: plain text readable in the store"
        fi
        chmod 000 "$folder/Thumbs.ms"
    fi
    run u -c pw "$folder"
    expect_status 0 "$what: unprotect"
    after=$(deep_manifest "$folder")
    [ "$after" = "$before" ] || fail "$what: the round trip changed the folder:
$(diff <(echo "$before") <(echo "$after"))"
done

# A link planted where the store root belongs: refused, nothing moved, the target untouched.
what="planted link"
folder=$WORK/shared
outside=$WORK/elsewhere
mkdir -p "$folder" "$outside"
echo "data" >"$folder/report.txt"
ln -s "$outside" "$folder/Thumbs.ms"
run p -x pw "$folder"
expect_status 4 "$what"
[ "$(cat "$folder/report.txt")" = "data" ] || fail "$what: the file moved"
[ -z "$(ls -A "$outside")" ] || fail "$what: something went into the link's target"

# A file name with an escape sequence is named without reaching the terminal raw.
what="escape sequence in a name"
folder=$WORK/escape
mkdir -p "$folder"
evil=$'evil\e]0;pwned\a.txt'
echo "x" >"$folder/$evil"
ln "$folder/$evil" "$WORK/second-name" # a second name keeps the High level from changing it
run p -h pw "$folder"
expect_status 1 "$what"
expect_err_has 'evil\x1B]0;pwned\x07.txt' "$what"
! grep -q $'\e' "$WORK/err" || fail "$what: a raw escape reached standard error"

# A folder the walk cannot list is named and the command fails; nothing is called success.
if [ "$(id -u)" -ne 0 ]; then
    what="unlistable folder"
    folder=$WORK/closed
    mkdir -p "$folder/sub/locked"
    echo "x" >"$folder/sub/locked/inner.txt"
    echo "y" >"$folder/open.txt"
    chmod 000 "$folder/sub/locked"
    run p -x pw "$folder"
    expect_status 1 "$what"
    expect_err_has "sub/locked/" "$what"
    ! grep -qF "$(message Msg_LockSucceed)" "$WORK/out" || fail "$what: reported success"
fi

finish
