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

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
cd "$root"
. scripts/fuzz-build.sh

seconds="${1:-60}"
qs_fuzz_require_duration fuzz.sh SECONDS "$seconds"
qs_fuzz_build fuzz.sh "$build"

summary=()
failed=0
for target in "${fuzz_targets[@]}"; do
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
    qs_fuzz_run "$build" "$target" "$seconds" "$work" "$findings" "$log"
    corpus="$(find "$work" -type f | wc -l)"
    qs_fuzz_report "$fuzz_status" "$log" "$target  runs=$fuzz_runs  corpus=$corpus" \
        "$target  exit=$fuzz_status  findings in $findings/  log $log"
done

echo "== fuzz summary (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit "$failed"
