#!/usr/bin/env bash
# Checks that the engine's results are bit for bit those of the committed digest list:
# bench/output_digests.sh PROGRAM [--update]
# PROGRAM is bench_output_digests of a build tree; it writes the report, CSV, saved scene and a full
# precision dump of every preset and box pile. Their SHA-256 digests are compared with
# bench/output_digests.sha256; --update rewrites that list instead (after a change meant to alter results).
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != "--update" ]; }; then
    echo "usage: $0 PROGRAM [--update]" >&2
    exit 2
fi
program=$1
list="$(cd "$(dirname "$0")" && pwd)/output_digests.sha256"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$program" "$work/out"; then
    echo "$program failed" >&2
    exit 1
fi
(cd "$work/out" && LC_ALL=C sha256sum -- *) >"$work/digests"

if [ "${2:-}" = "--update" ]; then
    cp "$work/digests" "$list"
    echo "wrote $(wc -l <"$list") digests to $list"
    exit 0
fi
if [ ! -f "$list" ]; then
    echo "no digest list at $list: run with --update first" >&2
    exit 1
fi
if cmp -s "$list" "$work/digests"; then
    echo "all $(wc -l <"$list") outputs identical"
    exit 0
fi
echo "outputs differ from $list:"
LC_ALL=C join -j 2 -a 1 -a 2 -e missing -o 0,1.1,2.1 <(LC_ALL=C sort -k 2 "$list") \
    <(LC_ALL=C sort -k 2 "$work/digests") | awk '$2 != $3 { print "  " $1 }'
exit 1
