#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's archive only.
# Safe to run again: it asks apt only for packages that are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
    libssl-dev openssl libcurl4-openssl-dev libsimpleini-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-noto-cjk fonts-dejavu-core xvfb xauth
    bindfs fuse3 exfatprogs exfat-fuse
    python3 procps util-linux passwd time acl desktop-file-utils
    xdotool openbox x11-utils libx11-dev libpng-dev
    dbus-daemon scdoc librsvg2-bin lintian appstream dpkg-dev bash-completion man-db
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
