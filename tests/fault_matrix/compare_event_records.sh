#!/usr/bin/env bash
# Compares two folders of fault-matrix event records (CARROWEN_EVENT_RECORD_DIR, see
# event_record.h): prints each case whose record differs, or that only one folder has,
# with a unified diff. Exit 0 when every case matches, 1 when any differs, 2 on misuse.
#
#   compare_event_records.sh BEFORE_DIR AFTER_DIR
#
# A build's records go into a new, empty folder with
#   CARROWEN_EVENT_RECORD_DIR=FOLDER BUILD/tests/fault_matrix/fault_matrix_tests --gtest_filter='Faults/*'
# baseline_events/ beside this script holds the records of the engines before the rework
# of both: compared with a later build's, every difference is a change in what the page
# is told, to be explained by a deliberate fix.
set -u

if [[ $# -ne 2 || ! -d $1 || ! -d $2 ]]; then
    echo "usage: $0 BEFORE_DIR AFTER_DIR (two folders of .events records)" >&2
    exit 2
fi
before=$1
after=$2

cases=$( { (cd "$before" && ls -1 -- *.events 2>/dev/null); (cd "$after" && ls -1 -- *.events 2>/dev/null); } | LC_ALL=C sort -u)
if [[ -z $cases ]]; then
    echo "no .events records in $before or $after" >&2
    exit 2
fi

total=0
differing=0
while IFS= read -r name; do
    total=$((total + 1))
    case_name=${name%.events}
    if [[ ! -f $before/$name ]]; then
        echo "=== $case_name: only in $after"
        differing=$((differing + 1))
    elif [[ ! -f $after/$name ]]; then
        echo "=== $case_name: only in $before"
        differing=$((differing + 1))
    elif ! cmp -s -- "$before/$name" "$after/$name"; then
        echo "=== $case_name"
        diff -u --label "before/$name" --label "after/$name" -- "$before/$name" "$after/$name"
        differing=$((differing + 1))
    fi
done <<<"$cases"

if [[ $differing -gt 0 ]]; then
    echo "$differing of $total case(s) differ"
    exit 1
fi
echo "all $total case(s) match"
