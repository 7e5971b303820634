#!/usr/bin/env bash
# Builds every suite with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
qs_require_build_tools test.sh

cmake -B build-asan -G Ninja -DQS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2
