#!/usr/bin/env bash
# Builds the Debian package from an existing build directory, without compiling the program again
# when that build is up to date.
#   scripts/package.sh BUILD [OUTPUT_DIR]      (OUTPUT_DIR defaults to BUILD/package)
# Prints the path of the package it wrote.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD [OUTPUT_DIR]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
out=${2:-$build/package}
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$0: $build is not a CMake build directory" >&2
    exit 2
fi
for tool in dpkg-shlibdeps dpkg-deb cpack; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (packages dpkg-dev, cmake)" >&2
        exit 1
    fi
done

# Only the program and the generated files; a test build already has both.
cmake --build "$build" --target quillvault qv_packaging_files >&2
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A package of another version left in the output folder must not be mistaken for this one.
rm -f "$out"/quillvault_*.deb
# Files in the package keep the permissions they have here; a narrow umask would narrow them.
umask 022
cpack --config "$build/CPackConfig.cmake" -B "$out" >&2
rm -rf "$out/_CPack_Packages"
shopt -s nullglob
debs=("$out"/quillvault_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "$0: expected one package in $out, found ${#debs[@]}" >&2
    exit 1
fi
echo "${debs[0]}"
