# Shared by the command-line scripts (sourced, so not a test of its own).
# Each script gets the program as $1 and works in its own folder under $TMPDIR with its own
# settings, in English so the messages can be compared with the language file.
set -euo pipefail

QV=$(realpath "${1:?give the path of the quillvault program}")
QV_NAME=$(basename "$QV")
SOURCE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/qvcli-XXXXXX")
cleanup() {
    chmod -R u+rwx "$WORK" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$WORK/config
mkdir -p "$XDG_CONFIG_HOME"
set_language() { # number of the language (0 English); "none" removes the settings
    if [ "$1" = none ]; then
        rm -f "$XDG_CONFIG_HOME/Tarnbox6"
    else
        printf '[SOFTWARE\\Tarnbox6]\nLanguage=%s\n' "$1" >"$XDG_CONFIG_HOME/Tarnbox6"
    fi
}
set_language 0

# The text of a catalogue key as the terminal shows it ("#$" becomes a line break).
message() { # key [language code]
    local line
    line=$(grep -m1 -e "^$1=" "$SOURCE_ROOT/resources/lang/${2:-EN}.txt" | tr -d '\r')
    line=${line#*=}
    printf '%s' "${line//'#$'/$'\n'}"
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_status() { # expected, what
    [ "$rc" -eq "$1" ] || fail "$2: status $rc, expected $1; stderr: $(cat "$WORK/err")"
}
expect_err_has() { # text, what
    grep -qF -- "$1" "$WORK/err" || fail "$2: stderr lacks \"$1\": $(cat "$WORK/err")"
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$(basename "$0"): $failures failure(s)" >&2
        exit 1
    fi
    echo "$(basename "$0"): passed"
}

# Runs the program with the given standard input text; sets rc, and leaves stdout and stderr
# in $WORK/out and $WORK/err.
run_with_input() { # input, then arguments
    printf '%s' "$1" >"$WORK/in"
    shift
    set +e
    "$QV" "$@" <"$WORK/in" >"$WORK/out" 2>"$WORK/err"
    rc=$?
    set -e
}
run() { run_with_input "" "$@"; }

# Nested folders, files of 0 to about 300 KiB, names with spaces, non-ASCII letters and a
# leading dash.
make_sample() { # folder
    local d=$1 i
    mkdir -p "$d/docs/old drafts" "$d/photos/2023/trip" "$d/empty folder" "$d/ünïcödé"
    : >"$d/empty.txt"
    echo "plain text marker 1f0c3e" >"$d/notes.txt"
    head -c 300000 /dev/urandom >"$d/photos/2023/trip/big.jpg"
    head -c 8191 /dev/urandom >"$d/docs/exactly-8191.bin"
    head -c 8192 /dev/urandom >"$d/docs/old drafts/exactly-8192.bin"
    head -c 1 /dev/urandom >"$d/ünïcödé/数据.dat"
    head -c 4000 /dev/urandom >"$d/-dash start"
    for i in $(seq 1 12); do
        head -c $((i * 9000)) /dev/urandom >"$d/docs/file $i.bin"
    done
}

# "sha256  ./relative/path" of every file, the program copy left out, sorted.
manifest() { # folder
    (cd "$1" && find . -type f ! -path "./$QV_NAME" -print0 2>/dev/null | sort -z | xargs -0 -r sha256sum)
}

# What a user sees at the top of the folder (names, kinds, sizes, times).
top_listing() { # folder
    (cd "$1" && find . -mindepth 1 -maxdepth 1 -printf '%P %y %s %T@ %m\n' | sort)
}
