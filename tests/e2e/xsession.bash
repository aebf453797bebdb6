# Sourced by the window scripts: a private X server (Xvfb) with a window manager (openbox, which
# xdotool needs to give windows the focus), a private home for the program, and the xtool helper.
#   x_session_start   sets WORK, DISPLAY, HOME, XDG_*, XTOOL; cleans everything up on exit
#   x_settings LANGUAGE [KEY=VALUE...]   writes the program's settings file afresh
#   x_track PID       a process of the program to end at clean-up if it still runs

X_SOURCE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
X_PIDS=()
X_SERVER_PID=
X_WM_PID=

x_track() { X_PIDS+=("$1"); }

x_cleanup() {
    local pid mount
    for pid in "${X_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    sleep 0.2
    for pid in "${X_PIDS[@]}"; do
        kill -9 "$pid" 2>/dev/null || true
    done
    # A drive left behind by a program that was killed: its mount must not outlive the folder.
    if [ -n "${WORK:-}" ]; then
        while read -r mount; do
            fusermount3 -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
        done < <(awk -v w="$WORK" 'index($5, w "/") == 1 { print $5 }' /proc/self/mountinfo |
            sed 's/\\040/ /g')
    fi
    [ -n "$X_WM_PID" ] && kill "$X_WM_PID" 2>/dev/null
    [ -n "$X_SERVER_PID" ] && kill "$X_SERVER_PID" 2>/dev/null
    wait 2>/dev/null || true
    if [ -n "${WORK:-}" ] && [ -d "$WORK" ]; then
        chmod -R u+rwx "$WORK" 2>/dev/null || true
        rm -rf "$WORK"
    fi
}

x_session_start() {
    for tool in Xvfb openbox xdotool cc; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing: run scripts/deps.sh" >&2
            exit 1
        fi
    done
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/qvx-XXXXXX")
    trap x_cleanup EXIT
    trap 'exit 130' INT TERM

    export HOME=$WORK/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
    export XDG_STATE_HOME=$HOME/.local/state XDG_CACHE_HOME=$HOME/.cache
    export XDG_RUNTIME_DIR=$WORK/run
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # No request leaves the machine.
    export QUILLVAULT_INFO_SERVER='' QUILLVAULT_PWDMAIL_SERVER=''
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    unset QT_QPA_PLATFORM QT_SCALE_FACTOR SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
    export QT_QPA_PLATFORM=xcb

    XTOOL=$WORK/bin/xtool
    mkdir -p "$WORK/bin"
    cc -O2 -std=c11 -Wall -Wextra -o "$XTOOL" "$X_SOURCE_ROOT/tests/e2e/xtool.c" -lX11 -lpng

    # Xvfb picks a free display number itself and writes it once it accepts connections.
    : >"$WORK/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$WORK/display" \
        >"$WORK/xvfb.log" 2>&1 &
    X_SERVER_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        kill -0 "$X_SERVER_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$WORK/display" ]; then
        echo "Xvfb did not start: $(cat "$WORK/xvfb.log")" >&2
        exit 1
    fi
    DISPLAY=:$(head -n 1 "$WORK/display")
    export DISPLAY

    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    X_WM_PID=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "openbox did not start: $(cat "$WORK/openbox.log")" >&2
    exit 1
}

x_settings() { # language number, then KEY=VALUE lines
    local file=$XDG_CONFIG_HOME/Tarnbox6
    {
        printf '[SOFTWARE\\Tarnbox6]\n'
        # No first-use question and no tray: every window the scripts expect comes on screen.
        printf 'Language=%s\nFirstTimeUsed=0\nAutototray=0\n' "$1"
        shift
        [ $# -eq 0 ] || printf '%s\n' "$@"
    } >"$file"
}
