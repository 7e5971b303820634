#!/usr/bin/env bash
# Long fuzzing for a scheduled job (nightly, say): builds the libFuzzer
# targets as scripts/fuzz.sh does (build-fuzz/), runs every *_fuzz target
# for MINUTES each, and merges the inputs that reach new code back into its
# corpus fuzz/corpus/<name>/ (<name> without _fuzz), so the corpus grows
# only by what adds coverage and stays small.
#
#   bash scripts/fuzz-long.sh MINUTES
#
# Unattended: a lock keeps two runs from overlapping (a second one exits at
# once with status 3), every run keeps its logs and findings under
# build-fuzz/long/<date-time>/, and the exit status is non-zero when any
# target found a fault or failed to run. Commit the grown corpus afterwards
# if it is worth keeping: `git status fuzz/corpus`.
set -euo pipefail

minutes="${1:-}"
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -eq 0 ]; then
    echo "fuzz-long.sh: MINUTES must be a positive whole number, not '${minutes}'" >&2
    echo "usage: bash scripts/fuzz-long.sh MINUTES" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
cd "$root"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz-long.sh: clang++ is needed for libFuzzer; install clang and run again" >&2
    exit 2
fi

mkdir -p "$build/long"
exec 9>"$build/long/.lock"
if ! flock -n 9; then
    echo "fuzz-long.sh: another long fuzzing run holds $build/long/.lock; not starting a second one" >&2
    exit 3
fi

CC=clang CXX=clang++ cmake -B "$build" -G Ninja -DQS_FUZZ=ON -DBUILD_TESTING=OFF -DQS_BENCH=OFF >/dev/null
cmake --build "$build" -j2

mapfile -t targets < <(find "$build/bin" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x -printf '%f\n' | sort)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz-long.sh: no *_fuzz targets were built in $build/bin" >&2
    exit 1
fi

run="$build/long/$(date -u +%Y%m%dT%H%M%SZ)"
summary=()
failed=0
for target in "${targets[@]}"; do
    name="${target%_fuzz}"
    corpus="$root/fuzz/corpus/$name"
    work="$run/work/$name"
    findings="$run/findings/$name"
    log="$run/logs/$target.log"
    mkdir -p "$corpus" "$work" "$findings" "$(dirname "$log")"
    cp -R "$corpus/." "$work/"
    before="$(find "$corpus" -type f | wc -l)"

    echo "== $target: ${minutes} min over $before corpus inputs"
    status=0
    "$build/bin/$target" -max_total_time=$((minutes * 60)) -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" >"$log" 2>&1 || status=$?
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"

    # Only inputs that reach code the corpus does not yet reach are added.
    merge_status=0
    "$build/bin/$target" -merge=1 "$corpus" "$work" >>"$log" 2>&1 || merge_status=$?
    after="$(find "$corpus" -type f | wc -l)"

    if [ "$status" -eq 0 ] && [ "$merge_status" -eq 0 ]; then
        summary+=("PASS  $target  runs=${execs:-?}  corpus $before -> $after")
    else
        failed=1
        summary+=("FAIL  $target  exit=$status merge=$merge_status  findings in $findings/  log $log")
        tail -n 40 "$log" >&2
    fi
done

echo "== long fuzzing summary (${minutes} min each; logs in $run/logs/)"
printf '%s\n' "${summary[@]}"
exit "$failed"
