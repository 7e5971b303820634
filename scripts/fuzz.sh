#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz/ and runs each one
# for SECONDS (default 60) over a copy of its seed corpus.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# A target is any program named *_fuzz; its seeds are fuzz/corpus/<name>/
# (<name> without _fuzz). The seeds are never modified: each run works on
# build-fuzz/corpus/<name>/, and findings go to build-fuzz/findings/<name>/.
# Exits non-zero when any target finds a fault or fails to run.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "fuzz.sh: SECONDS must be a positive whole number, not '$seconds'" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
cd "$root"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ is needed for libFuzzer; install clang and run again" >&2
    exit 2
fi

CC=clang CXX=clang++ cmake -B "$build" -G Ninja -DQS_FUZZ=ON -DBUILD_TESTING=OFF -DQS_BENCH=OFF >/dev/null
cmake --build "$build" -j2

mapfile -t targets < <(find "$build/bin" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x -printf '%f\n' | sort)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz.sh: no *_fuzz targets were built in $build/bin" >&2
    exit 1
fi

summary=()
failed=0
for target in "${targets[@]}"; do
    name="${target%_fuzz}"
    seeds="$root/fuzz/corpus/$name"
    work="$build/corpus/$name"
    findings="$build/findings/$name"
    log="$build/logs/$target.log"
    mkdir -p "$work" "$findings" "$(dirname "$log")"
    if [ -d "$seeds" ]; then
        cp -R "$seeds/." "$work/"
    else
        echo "fuzz.sh: $target has no seed corpus at fuzz/corpus/$name/, starting empty" >&2
    fi

    echo "== $target: ${seconds}s over $(find "$work" -type f | wc -l) inputs"
    status=0
    "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" >"$log" 2>&1 || status=$?
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
    corpus="$(find "$work" -type f | wc -l)"
    if [ "$status" -eq 0 ]; then
        summary+=("PASS  $target  runs=${execs:-?}  corpus=$corpus")
    else
        failed=1
        summary+=("FAIL  $target  exit=$status  findings in $findings/  log $log")
        tail -n 40 "$log" >&2
    fi
done

echo "== fuzz summary (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit "$failed"
