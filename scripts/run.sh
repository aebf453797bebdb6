#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs quillvault with the given arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target quillvault >&2
exec "$build/app/quillvault" "$@"
