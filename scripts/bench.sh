#!/usr/bin/env bash
# Builds Release in build-release/ and runs every benchmark (each *_bench
# program), then the soak (quillstroke-soak, 10,000 requests).
#
#   bash scripts/bench.sh [BENCHMARK OPTIONS...]
#
# Options are handed to every benchmark program, e.g. --benchmark_min_time=2
# or --benchmark_filter=SignCert. SOAK_ARGS (e.g. "--count 2000") replaces
# the soak's options. Each benchmark reports its goal's ratio as a counter
# (vs_...), measured in the same run; the *_cpu ones compare processor time,
# which a loaded machine disturbs less than wall time. The load average is
# printed first: figures from a busy machine are noisy.
#
# The broker keeps freed memory for its next request by itself. The codec
# benchmark does not: there every large message lands in fresh memory, and
# on some machines first-touch page faults then dominate. To see the codec's
# own cost, run with freed memory kept in the heap:
#   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=1073741824 bash scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
qs_require_build_tools bench.sh tests
if [ ! -f /usr/include/benchmark/benchmark.h ]; then
    echo "bench.sh: missing package: libbenchmark-dev; install it with: sudo apt-get install -y libbenchmark-dev" >&2
    exit 1
fi

cmake -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQS_BENCH=ON >/dev/null
cmake --build build-release -j2

echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
status=0
for bench in build-release/bin/*_bench; do
    echo "== ${bench##*/}"
    "$bench" "$@" || status=1
done

echo "== soak"
# shellcheck disable=SC2086 # SOAK_ARGS is a list of options
build-release/bin/quillstroke-soak ${SOAK_ARGS:-} || status=1
exit "$status"
