#!/usr/bin/env bash
# Installs a built package on a fresh, minimal Debian 12 and uses it the way a user would: apt
# finds every dependency in Debian alone, the desktop entry starts the program's window on an X
# server, the command line protects a folder and gives it back unchanged, and the manual page and
# the bash completion are found through the installed package. A desktop already holds most of
# the libraries, so only a bare system shows a dependency the package forgets.
#   tests/packaging/fresh_debian.sh DEB [WORKDIR]
# Run by hand, as root: it downloads a few hundred megabytes and takes minutes. WORKDIR (default
# /var/tmp/quillvault-fresh) receives the Debian root (WORKDIR/root, made again on every run) and
# the results (WORKDIR/results: logs, menu-start.png, man.txt). FRESH_MIRROR names another
# Debian mirror, FRESH_DISPLAY another X display number than 77.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 DEB [WORKDIR]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: debootstrap and chroot need root" >&2
    exit 2
fi
for tool in debootstrap chroot findmnt; do
    command -v "$tool" >/dev/null || {
        echo "$0: $tool is missing" >&2
        exit 2
    }
done
deb=$(realpath "$1")
[ -f "$deb" ] || {
    echo "$0: no package at $1" >&2
    exit 2
}
work=$(realpath -m "${2:-/var/tmp/quillvault-fresh}")
root=$work/root
results=$work/results
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
display=${FRESH_DISPLAY:-77}
app_id=io.github.quillvault.Quillvault
user=qvuser
failures=0

mounts_under_root() { awk -v r="$root/" 'index($2 "/", r) == 1 {print $2}' /proc/mounts; }

cleanup() {
    # Processes started inside the root (the X server, the program) keep its mounts busy.
    local pid
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill "${pid#/proc/}" 2>/dev/null
    done
    sleep 1
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "${pid#/proc/}" 2>/dev/null
    done
    local mnt
    # Deepest first, so dev/pts goes before dev.
    for mnt in $(mounts_under_root | sort -r); do
        umount "$mnt" 2>/dev/null || umount -l "$mnt" || echo "could not unmount $mnt" >&2
    done
    return 0
}
trap cleanup EXIT

# Runs one step in a subshell, where set -e stops it at its first failing command.
step() {
    local name=$1
    shift
    local rc=0
    set +e
    (
        set -e
        "$@"
    )
    rc=$?
    set -e
    if [ "$rc" -eq 0 ]; then
        echo "PASS: $name"
    else
        echo "FAIL: $name (status $rc)"
        failures=$((failures + 1))
    fi
    return 0
}
# A step the later ones cannot do without.
required() {
    step "$@"
    if [ "$failures" -ne 0 ]; then
        echo "FAIL: stopped after '$1'; logs in $results" >&2
        exit 1
    fi
}

in_root() { chroot "$root" "$@"; }
# As the ordinary user, with the environment a desktop session would give it.
as_user() {
    chroot --userspec="$user:$user" "$root" env -i HOME="/home/$user" USER="$user" \
        LOGNAME="$user" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="/run/user/$uid" "$@"
}
apt_install() { # log name, then packages
    local log=$results/$1.log
    shift
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" >"$log" 2>&1 || {
        tail -n 20 "$log" >&2
        return 1
    }
}

make_root() {
    # Only a root this script made is removed, and only with nothing mounted in it.
    if [ -e "$root" ]; then
        [ -f "$root/.quillvault-fresh" ] || {
            echo "$root exists and was not made by this script" >&2
            return 1
        }
        [ -z "$(mounts_under_root)" ] || {
            echo "something is still mounted under $root" >&2
            return 1
        }
        rm -rf --one-file-system "$root"
    fi
    mkdir -p "$root"
    touch "$root/.quillvault-fresh"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$results/debootstrap.log" 2>&1 || {
        tail -n 20 "$results/debootstrap.log" >&2
        return 1
    }
    # What an installed system has: the point release updates and the security archive.
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    in_root apt-get update >"$results/apt-update.log" 2>&1
}

install_package() {
    cp "$deb" "$root/root/"
    local name
    name=$(basename "$deb")
    # The command a user types; recommended packages come as they would for them.
    in_root sh -c "cd /root && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$name" \
        >"$results/install.log" 2>&1 || {
        tail -n 20 "$results/install.log" >&2
        return 1
    }
    tail -n 5 "$results/install.log"
    # shellcheck disable=SC2016 # dpkg-query expands the field itself
    [ "$(in_root dpkg-query -W -f '${db:Status-Status}' quillvault)" = installed ]
    # apt's own summary of what came with the package.
    sed -n '/^The following NEW packages will be installed:/,/^[0-9]* upgraded/p' \
        "$results/install.log" >"$results/installed-packages.txt"
    in_root /usr/bin/quillvault --version | tee "$results/version.txt"
    grep -q '[0-9]' "$results/version.txt"
}

make_user() {
    in_root useradd -m -s /bin/bash "$user"
    local uid
    uid=$(in_root id -u "$user")
    in_root install -d -m 700 -o "$user" -g "$user" "/run/user/$uid"
}

menu_start() {
    apt_install menu-tools xvfb xauth libgtk-3-bin x11-utils xdotool imagemagick
    local entry=/usr/share/applications/$app_id.desktop
    [ -f "$root$entry" ] || {
        echo "the package installs no $entry" >&2
        return 1
    }
    # Another X server on this display would answer instead, through the shared abstract socket.
    if grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix; then
        echo "display :$display is taken; set FRESH_DISPLAY" >&2
        return 1
    fi
    in_root Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$results/xvfb.log" 2>&1 &
    for _ in $(seq 50); do
        as_user env DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && break
        sleep 0.2
    done
    as_user env DISPLAY=":$display" xdpyinfo >/dev/null
    # The menu's way: the entry by its id, not the program by its name.
    as_user env DISPLAY=":$display" gtk-launch "$app_id" >"$results/menu-start.log" 2>&1 &
    local windows=""
    for _ in $(seq 60); do
        windows=$(as_user env DISPLAY=":$display" xdotool search --onlyvisible --class quillvault \
            2>/dev/null || true)
        [ -n "$windows" ] && break
        sleep 0.5
    done
    [ -n "$windows" ] || {
        echo "no window of the program appeared; its output:" >&2
        cat "$results/menu-start.log" >&2
        return 1
    }
    sleep 2 # let it paint
    local window pid
    window=$(head -n 1 <<<"$windows")
    as_user env DISPLAY=":$display" xwininfo -id "$window" >"$results/window.txt"
    as_user env DISPLAY=":$display" xprop -id "$window" WM_NAME WM_CLASS _NET_WM_PID \
        >>"$results/window.txt"
    cat "$results/window.txt"
    grep -q 'Map State: IsViewable' "$results/window.txt"
    # The window belongs to the installed program, run by the user.
    pid=$(sed -n 's/^_NET_WM_PID(CARDINAL) = //p' "$results/window.txt")
    [ "$(tr '\0' ' ' <"/proc/$pid/cmdline")" = "quillvault " ] ||
        [ "$(tr '\0' ' ' <"/proc/$pid/cmdline")" = "/usr/bin/quillvault " ]
    [ "$(stat -c %u "/proc/$pid")" = "$uid" ]
    as_user env DISPLAY=":$display" import -window root "/tmp/menu-start.png"
    cp "$root/tmp/menu-start.png" "$results/menu-start.png"
    # A blank or single-colour screen is no window.
    local colours
    colours=$(in_root identify -format '%k' /tmp/menu-start.png)
    echo "screenshot: $results/menu-start.png ($colours colours)"
    [ "$colours" -gt 16 ]
    # Qt names a missing platform plugin or library on its error output.
    if grep -Ei 'could not (load|find)|cannot open shared|error while loading' \
        "$results/menu-start.log" >&2; then
        return 1
    fi
    # Closed before its X server goes, so its log ends without a broken connection.
    kill "$pid"
}

protect_and_restore() {
    local home=/home/$user
    as_user sh -c "mkdir ~/Letters ~/copies &&
        printf 'Dear Ann,\nthe keys are under the mat.\n' > ~/Letters/to-ann.txt &&
        head -c 300000 /dev/urandom > ~/Letters/scan.bin &&
        cp -p ~/Letters/* ~/copies/ &&
        (umask 077; echo 'correct horse battery' > ~/password)"
    as_user quillvault p -x --passfile "$home/password" "$home/Letters" \
        >"$results/protect.log" 2>&1 || {
        cat "$results/protect.log" >&2
        return 1
    }
    # At the Highest level no file is left readable, under any name, to anyone (root included).
    as_user ls -AR "$home/Letters" >"$results/protected-listing.txt" 2>&1 || true
    if grep -rqF 'keys are under the mat' "$root$home/Letters"; then
        echo "the letter is still readable in the protected folder" >&2
        return 1
    fi
    as_user quillvault u -c --passfile "$home/password" "$home/Letters" \
        >"$results/unprotect.log" 2>&1 || {
        cat "$results/unprotect.log" >&2
        return 1
    }
    as_user cmp "$home/Letters/to-ann.txt" "$home/copies/to-ann.txt"
    as_user cmp "$home/Letters/scan.bin" "$home/copies/scan.bin"
    # Nothing of the store is left behind; the program copy that protecting put there stays.
    local listing
    listing=$(as_user ls -A "$home/Letters" | grep -vx quillvault | sort | tr '\n' ' ')
    [ "$listing" = "scan.bin to-ann.txt " ] || {
        echo "after unprotecting ~/Letters holds: $listing" >&2
        return 1
    }
}

manual_page() {
    apt_install man-tools man-db bsdextrautils
    # Found through the installed package, not through a file named on the command line.
    local path
    path=$(as_user man -w quillvault)
    echo "man -w quillvault: $path"
    [ "$(in_root dpkg-query -S "$path" | cut -d: -f1)" = quillvault ]
    as_user sh -c 'MANWIDTH=80 man quillvault 2>/dev/null | col -b' >"$results/man.txt"
    grep -q '^NAME' "$results/man.txt"
    grep -q 'quillvault - protect a folder with a password' "$results/man.txt"
    grep -q '^EXIT STATUS' "$results/man.txt"
}

bash_completion() {
    apt_install completion-tools bash-completion
    # bash-completion loads a command's completion when it is first completed; the user's
    # .bashrc (from /etc/skel) enables bash-completion, so this is what an interactive shell has.
    local out
    out=$(as_user env TERM=dumb bash -ic '_completion_loader quillvault; complete -p quillvault' \
        2>/dev/null)
    echo "$out"
    grep -qx 'complete -F _quillvault quillvault' <<<"$out" ||
        grep -q 'complete .*-F _quillvault .*quillvault$' <<<"$out"
}

rm -rf "$results"
mkdir -p "$results"
echo "package: $deb"
echo "root: $root"
required "debootstrap a minimal Debian 12 and update its package lists" make_root
required "apt-get install -y ./$(basename "$deb")" install_package
required "an ordinary user with a home" make_user
uid=$(in_root id -u "$user")
step "the desktop entry starts the program's window" menu_start
step "the command line protects ~/Letters and gives it back identical" protect_and_restore
step "man quillvault shows the installed page" manual_page
step "bash completes quillvault" bash_completion

echo "results: $results"
if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures step(s) failed"
    exit 1
fi
echo "PASS: all steps"
