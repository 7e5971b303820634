#!/usr/bin/env bash
# Builds every suite with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs them all. It prints what needs reading: build errors,
# each failing test with its output, each skipped test with its reason, and
# ctest's summary; the whole logs stay in build-asan/build.log and
# build-asan/ctest.log.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
# Everything the suites use, so that no test is skipped for a missing tool.
mapfile -t listed < <(qs_listed_packages)
qs_install_packages test.sh "${listed[@]}"
qs_require_build_tools test.sh tests

echo "== building build-asan/ (ASan+UBSan; the log goes to build-asan/build.log)"
echo "   about 35 minutes on two processors the first time, a few when little has changed"
mkdir -p build-asan
cmake -B build-asan -G Ninja -DQS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >build-asan/configure.log 2>&1 ||
    { cat build-asan/configure.log; exit 1; }
if ! qs_run_with_progress build-asan/build.log cmake --build build-asan -j2; then
    grep -E -A12 'error|FAILED' build-asan/build.log | head -n 80
    echo "test.sh: the build failed; the whole log is build-asan/build.log" >&2
    exit 1
fi

echo "== running every suite (about 15 minutes on two processors; the log goes to build-asan/ctest.log)"
status=0
qs_run_with_progress build-asan/ctest.log ctest --test-dir build-asan --output-on-failure -j2 || status=$?
# Left out: the start line and the "Passed" or "Skipped" line of each test,
# and ctest's own list of tests that did not run (shown below with their
# reasons).
awk '
    /^ *Start +[0-9]+: /                                  { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/ { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped /    { next }
    /^The following tests did not run:/                   { skipping = 1; next }
    skipping && /^\t/                                     { next }
                                                          { skipping = 0; print }
' build-asan/ctest.log

# Each skipped test with the reason it gave (the line after gtest's
# "Skipped", or the SKIPPED line of a script).
mapfile -t skipped < <(sed -n 's/^\t *[0-9]* - \(.*\) (Skipped)$/\1/p' build-asan/ctest.log)
if [ ${#skipped[@]} -gt 0 ]; then
    echo "Skipped, with their reasons:"
    for name in "${skipped[@]}"; do
        pattern=$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|/]/\\&/g')
        # The whole output is read (no early quit that would end ctest with
        # SIGPIPE), then the first reason is taken.
        reason=$(ctest --test-dir build-asan -R "^${pattern}\$" -V 2>&1 |
                 sed -n -e '/: Skipped$/{n;s/^[0-9]*: //;p}' -e 's/^[0-9]*: SKIPPED: //p' | sed -n 1p) || true
        echo "  $name: ${reason:-(no reason given)}"
    done
fi
exit "$status"
