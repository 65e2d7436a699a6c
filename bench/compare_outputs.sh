#!/usr/bin/env bash
# Runs two builds of the program through the same cases and compares every output byte for byte:
# bench/compare_outputs.sh OLD_EXE NEW_EXE [SECONDS]
# For each built-in preset: a headless run (report on stdout, CSV, SVG, final scene as .kinx), the same
# run saving .json, and an export-svg; then the preset table, help texts and some error paths, each
# with its stdout, stderr and exit status. Prints what differs and exits 1 on any difference.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 OLD_EXE NEW_EXE [SECONDS]" >&2
    exit 2
fi
seconds=${3:-2}
exes=()
for exe in "$1" "$2"; do
    if [ ! -x "$exe" ]; then
        echo "not an executable: $exe" >&2
        exit 2
    fi
    exes+=("$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one case in <side>/<case>/: stdout, stderr and status go next to the files the program writes.
run_case() {
    local side=$1 name=$2
    shift 2
    local dir="$work/$side/$name"
    mkdir -p "$dir"
    (cd "$dir" && "${exes[$side]}" "$@" >stdout 2>stderr; echo $? >status)
}

slugs=$("${exes[0]}" presets | awk 'NR > 2 { print $1 }')
if [ -z "$slugs" ]; then
    echo "no presets listed by ${exes[0]}" >&2
    exit 1
fi

for side in 0 1; do
    for slug in $slugs; do
        run_case "$side" "run-$slug" run -p "$slug" -t "$seconds" --csv out.csv --svg out.svg \
            --save-scene final.kinx
        run_case "$side" "json-$slug" run -p "$slug" -t "$seconds" -q --save-scene final.json
        run_case "$side" "svg-$slug" export-svg -p "$slug" -t 0.5 -o fbd.svg
    done
    run_case "$side" presets presets
    run_case "$side" list-presets --list-presets
    run_case "$side" help --help
    run_case "$side" help-run help run
    run_case "$side" help-export-svg help export-svg
    run_case "$side" version -V
    run_case "$side" top-level --headless -p atwood --gravity 3 --density 3 --export-csv t.csv
    run_case "$side" reload-save -p cradle -t 0.5 --save-scene a.kinx
    run_case "$side" reload-load run ../reload-save/a.kinx -t 0.5 --density Ball=4 --svg b.svg
    run_case "$side" bad-preset run -p no-such-preset
    run_case "$side" bad-float run -t fast
    run_case "$side" bad-fps run --fps -3
    run_case "$side" unknown-option --nope
    run_case "$side" stray-argument run a.kinx b.kinx
    run_case "$side" missing-file run missing.kinx
    run_case "$side" missing-output export-svg -p atwood
    run_case "$side" bad-theme --theme green
    run_case "$side" bad-density run -p atwood --density Nobody=3
    run_case "$side" repeated run -t 1 -t 2
    run_case "$side" no-value run --csv
done

# The benchmark prints wall times, which differ run to run: only its status is compared.
for side in 0 1; do
    run_case "$side" bench bench -t 0.5
    rm -f "$work/$side/bench/stdout"
done

different=0
while IFS= read -r file; do
    rel=${file#"$work/0/"}
    if [ ! -f "$work/1/$rel" ]; then
        echo "only in $1: $rel"
        different=1
    elif ! cmp -s "$file" "$work/1/$rel"; then
        echo "differs: $rel"
        diff <(head -c 4000 "$file") <(head -c 4000 "$work/1/$rel") | head -n 10
        different=1
    fi
done < <(find "$work/0" -type f | sort)
while IFS= read -r file; do
    rel=${file#"$work/1/"}
    if [ ! -f "$work/0/$rel" ]; then
        echo "only in $2: $rel"
        different=1
    fi
done < <(find "$work/1" -type f | sort)

count=$(find "$work/0" -type f | wc -l)
if [ "$different" -ne 0 ]; then
    echo "outputs differ"
    exit 1
fi
echo "all $count outputs identical"
