#!/usr/bin/env bash
# Renders every window (and a sample window on the base classes that have none yet) to PNG
# under a virtual X server, in English and Chinese, at 100% and 200% scale, into
# build/screenshots/.
#   scripts/screenshots.sh [build folder]
# Without a build folder it configures one of its own.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
    build=$(cd "$1" && pwd)
else
    build=$root/build/screenshots-build
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQV_SANITIZE=OFF -DQV_BENCH=OFF >/dev/null
fi
ninja -C "$build" qv_gui_screenshots >/dev/null

out=$root/build/screenshots
mkdir -p "$out"
rm -f "$out"/*.png

# The pictures must come from a real X server, not from Qt's offscreen stand-in.
unset QT_QPA_PLATFORM
for scale in 1 2; do
    for lang in EN CH; do
        QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 1920x1200x24" \
            "$build/app/qv_gui_screenshots" "$out" "$lang"
    done
done
