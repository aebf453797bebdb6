#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a plain build and an
# ASan+UBSan build. Exits non-zero on any failure.
#
# Root ignores permission bits, which would hide every fault about read-only files or locked
# folders, so as root the suite builds and runs as an unprivileged user; only the tests labelled
# "root" (mounting a small file system) run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"

jobs=$(nproc)
testuser=qvtest
as_user=()
src="$here"
buildroot="${QV_BUILD_ROOT:-$here/build}"

if [ "$(id -u)" -eq 0 ]; then
    id "$testuser" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$testuser"
    as_user=(runuser -u "$testuser" --)
    if ! "${as_user[@]}" test -r "$here/CMakeLists.txt"; then
        # The clone is not readable by the test user (a private home): work on a copy.
        src=/var/tmp/quillvault-src
        mkdir -p "$src"
        (cd "$here" && tar --exclude=./build -cf - .) | (cd "$src" && tar -xpf -)
        chown -R "$testuser:" "$src"
        buildroot="${QV_BUILD_ROOT:-$src/build}"
    fi
    mkdir -p "$buildroot"
    chown "$testuser:" "$buildroot"
fi

# Fresh temporary folder per run, so tests never see another run's leftovers.
tmp=$(mktemp -d /tmp/qvtests-XXXXXX)
chmod 1777 "$tmp"
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$src/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
export TMPDIR="$tmp"

passed=0
failed=0
status=0

run_ctest() { # build dir, then extra ctest arguments; runner words in "runner" array
    local dir=$1
    shift
    local log="$tmp/ctest-$RANDOM.log"
    set +e
    "${runner[@]}" env TMPDIR="$tmp" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    set -e
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [ -n "$line" ]; then
        local total bad
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    fi
    # ctest exits 8 when a label selects no test: not a failure.
    if [ "$rc" -ne 0 ] && ! grep -q 'No tests were found' "$log"; then
        status=1
    fi
}

for variant in plain asan; do
    dir="$buildroot/test-$variant"
    sanitize=OFF
    [ "$variant" = asan ] && sanitize=ON
    echo "== building ($variant)"
    "${as_user[@]}" cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQV_SANITIZE=$sanitize -DQV_BENCH=OFF >/dev/null
    "${as_user[@]}" cmake --build "$dir" -j "$jobs"
    echo "== testing ($variant)"
    runner=("${as_user[@]}")
    run_ctest "$dir" -LE '^root$'
    if [ "$(id -u)" -eq 0 ]; then
        runner=()
        run_ctest "$dir" -L '^root$'
    fi
done

# Every window rendered on a real (virtual) X server, English and Chinese, for review.
echo "== screenshots"
shots="$src/build/screenshots"
if "${as_user[@]}" env -u QT_QPA_PLATFORM "$src/scripts/screenshots.sh" "$buildroot/test-plain"; then
    count=$(find "$shots" -name '*.png' | wc -l)
    empty=$(find "$shots" -name '*.png' -size 0 | wc -l)
    if [ "$count" -eq 0 ] || [ "$empty" -ne 0 ]; then
        echo "screenshots: $count pictures, $empty empty" >&2
        status=1
        failed=$((failed + 1))
    else
        echo "screenshots: $count pictures in $shots"
        passed=$((passed + 1))
    fi
else
    echo "screenshots: the script failed" >&2
    status=1
    failed=$((failed + 1))
fi

# The real program's windows driven as a user drives them, on a virtual X server.
echo "== windows end to end"
if "${as_user[@]}" env -u QT_QPA_PLATFORM TMPDIR="$tmp" "$src/tests/e2e/windows_e2e.sh" \
    "$buildroot/test-plain/app/quillvault" --out "$src/build/e2e"; then
    passed=$((passed + 1))
else
    echo "windows end to end: failed; the screen at the failing step is in $src/build/e2e" >&2
    status=1
    failed=$((failed + 1))
fi

# The Debian package, made from the plain build: lintian, desktop-file-validate, appstreamcli,
# the manual page and the shell completion.
echo "== package"
if "${as_user[@]}" env TMPDIR="$tmp" "$src/tests/packaging/package_check.sh" \
    "$buildroot/test-plain"; then
    passed=$((passed + 1))
else
    echo "package: a check failed" >&2
    status=1
    failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed"
exit $status
