#!/usr/bin/env bash
# Runs the fuzz targets that GCC builds (those that read PDFs through qpdf,
# whose headers clang 14 cannot compile) under AddressSanitizer and
# UndefinedBehaviorSanitizer, for SECONDS each (default 60), each over a copy
# of its corpus fuzz/corpus/<name>/ with the dictionary fuzz/<name>.dict
# when there is one.
#
#   bash scripts/fuzz-gcc.sh [SECONDS]
#
# It uses build-asan/ as scripts/test.sh makes it and builds only the
# targets. The corpus is never modified: each run works on
# build-asan/fuzz-gcc/corpus/<name>/, and the inputs that fail go to
# build-asan/fuzz-gcc/findings/<name>/. Exits non-zero when any target finds a
# fault. To keep a finding, copy it into fuzz/corpus/<name>/ under a name that
# says what it does: the replay test (ctest -R _fuzz_replay) runs it from then
# on.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
cd "$root"
. scripts/fuzz-build.sh

seconds="${1:-60}"
qs_fuzz_require_duration fuzz-gcc.sh SECONDS "$seconds"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -B "$build" -G Ninja -DQS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
mapfile -t fuzz_targets < <(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzz\):.*/\1/p' | sort)
if [ "${#fuzz_targets[@]}" -eq 0 ]; then
    echo "fuzz-gcc.sh: the build in $build defines no *_fuzz targets (is it a GCC build?)" >&2
    exit 1
fi
cmake --build "$build" -j2 --target "${fuzz_targets[@]}"

summary=()
failed=0
for target in "${fuzz_targets[@]}"; do
    name="${target%_fuzz}"
    work="$build/fuzz-gcc/corpus/$name"
    findings="$build/fuzz-gcc/findings/$name"
    log="$build/fuzz-gcc/logs/$target.log"
    rm -rf "$work"
    mkdir -p "$work" "$findings" "$(dirname "$log")"
    cp -R "fuzz/corpus/$name/." "$work/"
    dictionary=()
    [ -f "fuzz/$name.dict" ] && dictionary=("-dict=fuzz/$name.dict")

    echo "== $target: ${seconds}s over $(find "$work" -type f | wc -l) inputs"
    fuzz_status=0
    "$build/bin/$target" -max_total_time="$seconds" "${dictionary[@]}" -artifact_prefix="$findings/" "$work" \
        >"$log" 2>&1 || fuzz_status=$?
    fuzz_runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
    qs_fuzz_report "$fuzz_status" "$log" "$target  runs=${fuzz_runs:-?}  corpus=$(find "$work" -type f | wc -l)" \
        "$target  exit=$fuzz_status  findings in $findings/  log $log"
done

echo "== fuzz summary (${seconds}s each, GCC with ASan+UBSan)"
printf '%s\n' "${summary[@]}"
exit "$failed"
