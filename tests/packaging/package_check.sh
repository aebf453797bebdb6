#!/usr/bin/env bash
# Builds the Debian package from a build directory and checks what a user of Debian gets: the
# package passes lintian, its desktop entry and AppStream metadata validate, the manual page
# renders and names everything the program's help lists, the shell completion loads and completes,
# and the package holds the files it should.
#   tests/packaging/package_check.sh BUILD
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD" >&2
    exit 2
fi
build=$1
app_id=io.github.quillvault.Quillvault
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

deb=$("$here/scripts/package.sh" "$build" "$work/out") || {
    echo "FAIL: scripts/package.sh $build" >&2
    exit 1
}
pass "built $(basename "$deb")"

# lintian: no errors. Warnings are printed for review; the one accepted is
# initial-upload-closes-no-bugs: the package is not uploaded to Debian, so there is no ITP bug to
# close. Informational tags (hardening-no-bindnow, hardening-no-fortify-functions) follow from the
# project's compiler flags, not from the packaging.
if lintian_out=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1); then
    pass "lintian shows no errors"
else
    fail "lintian reports errors"
fi
[ -n "$lintian_out" ] && printf '%s\n' "$lintian_out"

root="$work/root"
dpkg-deb -x "$deb" "$root"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|')

for path in \
    /usr/bin/quillvault \
    /usr/share/applications/$app_id.desktop \
    /usr/share/metainfo/$app_id.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    /usr/share/icons/hicolor/16x16/apps/$app_id.png \
    /usr/share/icons/hicolor/48x48/apps/$app_id.png \
    /usr/share/icons/hicolor/256x256/apps/$app_id.png \
    /usr/share/man/man1/quillvault.1.gz \
    /usr/share/bash-completion/completions/quillvault \
    /usr/share/zsh/vendor-completions/_quillvault \
    /usr/share/fish/vendor_completions.d/quillvault.fish \
    /usr/share/doc/quillvault/copyright \
    /usr/share/doc/quillvault/changelog.Debian.gz; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# Nothing of the build or the tests may slip in.
stray=$(grep -vE '^/usr/(bin/quillvault|share/(applications|metainfo|icons|man|bash-completion|zsh|fish|doc)(/|$))|^/(usr/?|usr/bin/|usr/share/)?$' <<<"$contents")
[ -z "$stray" ] || fail "unexpected files in the package: $stray"
pass "dpkg-deb --contents lists the expected files"

# Every PNG is the size its folder names.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/"$app_id".png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    actual=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
    [ "$size" = "$actual" ] || fail "$png is $actual"
done

control=$(dpkg-deb -f "$deb" Package Version Section Depends Recommends Maintainer)
grep -q '^Section: utils$' <<<"$control" || fail "section is not utils"
grep -q '^Depends:.*libqt6widgets6' <<<"$control" || fail "Depends lacks the Qt widgets library: $control"
grep -q '^Depends:.*libcurl' <<<"$control" || fail "Depends lacks libcurl: $control"
grep -q '^Depends:.*libc6' <<<"$control" || fail "Depends lacks libc6: $control"
grep -q '^Recommends:.*bindfs' <<<"$control" || fail "Recommends lacks bindfs"
grep -q '^Recommends:.*xdg-utils' <<<"$control" || fail "Recommends lacks xdg-utils"
pass "control fields"
# Every dependency must be a package this system's archive has (Debian 12: what apt resolves).
if apt_out=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1); then
    pass "apt resolves the dependencies"
else
    fail "apt cannot resolve the dependencies: $(tail -n 5 <<<"$apt_out")"
fi

if desktop-file-validate "$root/usr/share/applications/$app_id.desktop"; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate"
fi
if appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"; then
    pass "appstreamcli validate"
else
    fail "appstreamcli validate"
fi
# The ids of the entry, the metadata and the icon must agree, or software centres show nothing.
grep -qxF "Icon=$app_id" "$root/usr/share/applications/$app_id.desktop" ||
    fail "the desktop entry names another icon"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "the metadata names another entry"

# The manual page renders without complaint and names every command, option and status that the
# program itself lists.
page="$root/usr/share/man/man1/quillvault.1.gz"
if man_err=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/man.txt") && [ -z "$man_err" ] &&
    [ -s "$work/man.txt" ]; then
    pass "man -l renders the page"
else
    fail "man -l: $man_err"
fi
help=$(XDG_CONFIG_HOME="$work/config" env -u DISPLAY -u WAYLAND_DISPLAY \
    "$root/usr/bin/quillvault" --help) || fail "quillvault --help"
words=$(grep -oE '(^| )(--?[a-z][a-z-]*|SetNtfs8Dot3)' <<<"$help" | tr -d ' ' | sort -u)
[ -n "$words" ] || fail "no options found in the help"
for word in $words Folderlock RightClickMenu QUILLVAULT_CODEPAGE QUILLVAULT_INFO_SERVER \
    QUILLVAULT_PWDMAIL_SERVER Tarnbox6 Tarnbox6.lg tarnbox/ quillvault/drives; do
    grep -qF -- "$word" "$work/man.txt" || fail "the manual page does not mention $word"
done
for status in 0 1 2 3 4; do
    sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/man.txt" | grep -qE "^ +$status\$" ||
        fail "the manual page does not explain exit status $status"
done
pass "the manual page covers the help"

# The completion loads alone and under bash-completion, and offers what the program accepts.
completion="$root/usr/share/bash-completion/completions/quillvault"
complete_words() { # the words of a command line; prints the offers for its last word
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
             COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _quillvault; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$completion" "$@"
}
if bash -c 'source "$1"; complete -p quillvault' _ "$completion" >/dev/null; then
    pass "bash completion loads"
else
    fail "bash completion does not load"
fi
if [ -f /usr/share/bash-completion/bash_completion ]; then
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; complete -p quillvault' \
        _ "$completion" >/dev/null || fail "bash completion does not load under bash-completion"
fi
check_offer() { # expected offers (separated by "|"), then the command line words
    local expected=$1
    shift
    local got
    got=$(complete_words "$@" | sort | tr '\n' '|')
    local want
    want=$(tr '|' '\n' <<<"$expected" | sort | tr '\n' '|')
    [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
mkdir -p "$work/cwd/taxes" "$work/cwd/tax notes"
touch "$work/cwd/taxfile"
(
    cd "$work/cwd" || exit 1
    check_offer "p|u|Folderlock|RightClickMenu|SetNtfs8Dot3|--help|-h|--version" quillvault ""
    check_offer "-n|-h|-x" quillvault p ""
    check_offer "-c|-t|-i" quillvault u ""
    check_offer "--passfile|--progress" quillvault u -c --p
    check_offer "taxes|tax notes" quillvault p -x - tax
    check_offer "taxes|tax notes" quillvault u -c -- --x tax
    check_offer "taxes|tax notes|taxfile" quillvault u -c --passfile tax
    check_offer "0|1" quillvault RightClickMenu ""
    check_offer "--close-after" quillvault u -i --cl
    check_offer "" quillvault u -c --cl
) 2>&1 | grep . && fail "bash completion offers"
for word in $words; do
    [ "$word" = -h ] || [ "$word" = -- ] && continue
    grep -qF -- "$word" "$completion" || fail "the bash completion does not offer $word"
done
pass "bash completion offers the commands and options"

if command -v zsh >/dev/null; then
    zsh -n "$root/usr/share/zsh/vendor-completions/_quillvault" || fail "zsh completion syntax"
fi
if command -v fish >/dev/null; then
    fish_completion="$root/usr/share/fish/vendor_completions.d/quillvault.fish"
    fish -n "$fish_completion" || fail "fish completion syntax"
    fish_offers() { # a command line; prints the offered words
        # shellcheck disable=SC2016 # fish expands $argv itself
        fish -c 'source $argv[1]; complete -C $argv[2]' "$fish_completion" "$1" | cut -f1 | sort |
            tr '\n' '|'
    }
    [ "$(fish_offers 'quillvault p ')" = "-h|-n|-x|" ] || fail "fish: levels of p"
    [ "$(fish_offers 'quillvault u -t --c')" = "--close-after|" ] || fail "fish: --close-after with u -t"
    [ -z "$(fish_offers 'quillvault u -c --c')" ] || fail "fish: --close-after offered with u -c"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all package checks passed"
