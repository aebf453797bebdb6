#!/usr/bin/env bash
# Arguments that cannot be run end with status 2 and leave the folder alone; unknown commands
# end at once with status 2; help, version and the short-name command succeed.
source "$(dirname "$0")/common.bash"

folder=$WORK/data
make_sample "$folder"
echo "not a folder" >"$WORK/file.txt"
ln -s "$WORK/missing" "$WORK/dangling"
long=$(printf 'k%.0s' $(seq 1 101))
snapshot() { (cd "$WORK" && find data file.txt -printf '%p %y %s %T@ %m\n' | LC_ALL=C sort; manifest "$folder"); }
before=$(snapshot)

# expected status | standard input | arguments (one per line; F is the folder)
while IFS='|' read -r expected input args; do
    [ -n "$expected" ] || continue
    argv=()
    for a in $args; do
        case $a in
        F) argv+=("$folder") ;;
        T) argv+=("$WORK/file.txt") ;;
        D) argv+=("$WORK/dangling") ;;
        M) argv+=("$WORK/missing") ;;
        EMPTY) argv+=("") ;;
        LONG) argv+=("$long") ;;
        *) argv+=("$a") ;;
        esac
    done
    input=${input//LONG/$long}
    input=${input//\\n/$'\n'}
    run_with_input "$input" "${argv[@]}"
    what="quillvault ${argv[*]} (input \"$input\")"
    expect_status "$expected" "$what"
    [ -s "$WORK/err" ] || fail "$what: nothing said on standard error"
    [ ! -s "$WORK/out" ] || fail "$what: wrote to standard output: $(cat "$WORK/out")"
    [ "$(snapshot)" = "$before" ] || fail "$what: the folder changed"
done <<'CASES'
2||p -z pw F
2||p -N pw F
2||u -x pw F
2||p
2||p -n
2||p -n pw
2||p -n pw EMPTY
4||p -n pw M
4||p -n pw D
4||p -x pw T
2||p -n EMPTY F
2||p -h - F
2|\n|p -h - F
4||u -c - F
2|LONG\n|p -n - F
2||p -n LONG F
2||p -n two words F
4||u -t pw F
4||u -i pw F
2||P -n pw F
2||U -c pw F
2||setntfs8dot3
2||protect -n pw F
2||u -t --close-after 0 pw F
2||u -i --close-after=1.5 pw F
2||u -t pw F --close-after
2||u -c --close-after 5 pw F
2||p -n --close-after 5 pw F
2||--bogus
2||Folderlock F
2||
4||u -c pw F
CASES

run SetNtfs8Dot3
expect_status 0 "SetNtfs8Dot3"

run --help
expect_status 0 "--help"
first_input=$(grep -nF -e 'p -n|-h|-x [OPTIONS] - FOLDER' "$WORK/out" | cut -d: -f1)
first_arg=$(grep -nF -e 'p -n|-h|-x [OPTIONS] PASSWORD FOLDER' "$WORK/out" | cut -d: -f1)
{ [ -n "$first_input" ] && [ -n "$first_arg" ] && [ "$first_input" -lt "$first_arg" ]; } ||
    fail "--help: the \"-\" form is not listed before the password form: $(cat "$WORK/out")"
for command in 'u -c [OPTIONS] -|PASSWORD FOLDER' 'u -t [OPTIONS] -|PASSWORD FOLDER' \
    'u -i [OPTIONS] -|PASSWORD FOLDER' SetNtfs8Dot3 --help --version '--passfile FILE' \
    '--extpass COMMAND' --progress '-q, --quiet' '--close-after MINUTES'; do
    grep -qF -- "$command" "$WORK/out" || fail "--help does not list $command"
done

run --version
expect_status 0 "--version"
version=$(sed -nE 's/^project\(Quillvault VERSION ([0-9.]+).*/\1/p' "$SOURCE_ROOT/CMakeLists.txt")
[ "$(cat "$WORK/out")" = "quillvault $version" ] || fail "--version printed $(cat "$WORK/out")"

[ "$(snapshot)" = "$before" ] || fail "the folder changed"
finish
