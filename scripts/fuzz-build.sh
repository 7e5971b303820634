# Sourced by the fuzzing scripts: the libFuzzer build in build-fuzz/ that
# they share, and the check of their duration argument.

# Stops with status 2 unless VALUE is a positive whole number.
#   qs_fuzz_require_duration SCRIPT NAME VALUE
qs_fuzz_require_duration() {
    local script=$1 name=$2 value=$3
    if ! [[ "$value" =~ ^[0-9]+$ ]] || [ "$value" -eq 0 ]; then
        echo "$script: $name must be a positive whole number, not '$value'" >&2
        exit 2
    fi
}

# Configures BUILD with clang and the fuzzing options, and builds only the
# *_fuzz targets (and what they link; the other programs are not needed for
# fuzzing). Their names are left in the array fuzz_targets, sorted.
#   qs_fuzz_build SCRIPT BUILD
qs_fuzz_build() {
    local script=$1 build=$2
    if ! command -v clang++ >/dev/null 2>&1; then
        echo "$script: clang++ is needed for libFuzzer; install clang and run again" >&2
        exit 2
    fi
    CC=clang CXX=clang++ cmake -B "$build" -G Ninja -DQS_FUZZ=ON -DBUILD_TESTING=OFF -DQS_BENCH=OFF >/dev/null
    mapfile -t fuzz_targets < <(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzz\):.*/\1/p' | sort)
    if [ "${#fuzz_targets[@]}" -eq 0 ]; then
        echo "$script: the build in $build defines no *_fuzz targets" >&2
        exit 1
    fi
    cmake --build "$build" -j2 --target "${fuzz_targets[@]}"
}
