#!/usr/bin/env bash
# Long fuzzing for a scheduled job (nightly, say): builds the libFuzzer
# targets as scripts/fuzz.sh does (build-fuzz/), runs every *_fuzz target
# for MINUTES each, and merges what it found back into its corpus
# fuzz/corpus/<name>/ (<name> without _fuzz). The corpus is rebuilt as the
# hand-written seeds (files with readable names, always kept) plus the
# fewest found inputs (named by their SHA-1) that reach code the seeds do
# not, so it stays small however often the job runs.
#
#   bash scripts/fuzz-long.sh MINUTES
#
# Unattended: a lock keeps two runs from overlapping (a second one exits at
# once with status 3), every run keeps its logs and findings under
# build-fuzz/long/<date-time>/, and the exit status is non-zero when any
# target found a fault or failed to run. Commit the grown corpus afterwards
# if it is worth keeping: `git status fuzz/corpus`.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
cd "$root"
. scripts/fuzz-build.sh

if [ $# -ne 1 ]; then
    echo "usage: bash scripts/fuzz-long.sh MINUTES" >&2
    exit 2
fi
minutes=$1
qs_fuzz_require_duration fuzz-long.sh MINUTES "$minutes"

mkdir -p "$build/long"
exec 9>"$build/long/.lock"
if ! flock -n 9; then
    echo "fuzz-long.sh: another long fuzzing run holds $build/long/.lock; not starting a second one" >&2
    exit 3
fi

qs_fuzz_build fuzz-long.sh "$build"

run="$build/long/$(date -u +%Y%m%dT%H%M%SZ)"
summary=()
failed=0
for target in "${fuzz_targets[@]}"; do
    name="${target%_fuzz}"
    corpus="$root/fuzz/corpus/$name"
    work="$run/work/$name"
    findings="$run/findings/$name"
    log="$run/logs/$target.log"
    mkdir -p "$corpus" "$work" "$findings" "$(dirname "$log")"
    cp -R "$corpus/." "$work/"
    before="$(find "$corpus" -type f | wc -l)"

    echo "== $target: ${minutes} min over $before corpus inputs"
    qs_fuzz_run "$build" "$target" $((minutes * 60)) "$work" "$findings" "$log"

    # The seeds, then only those found inputs (old and new) that add
    # coverage; the corpus is replaced only when the merge succeeded.
    merged="$run/merged/$name"
    mkdir -p "$merged"
    find "$corpus" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp {} "$merged/" \;
    merge_status=0
    "$build/bin/$target" -merge=1 "$merged" "$corpus" "$work" >>"$log" 2>&1 || merge_status=$?
    if [ "$merge_status" -eq 0 ]; then
        find "$corpus" -maxdepth 1 -type f -delete
        cp -R "$merged/." "$corpus/"
    fi
    after="$(find "$corpus" -type f | wc -l)"

    qs_fuzz_report $((fuzz_status | merge_status)) "$log" "$target  runs=$fuzz_runs  corpus $before -> $after" \
        "$target  exit=$fuzz_status merge=$merge_status  findings in $findings/  log $log"
done

echo "== long fuzzing summary (${minutes} min each; logs in $run/logs/)"
printf '%s\n' "${summary[@]}"
exit "$failed"
