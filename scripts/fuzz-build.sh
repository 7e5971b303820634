# Sourced by the fuzzing scripts: the check of their duration argument, the
# libFuzzer build that they share, running one target, and the summary.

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

# Runs the built TARGET for SECONDS over the corpus folder WORK, findings to
# FINDINGS/, its output to LOG. Leaves the fuzzer's exit status in
# fuzz_status and the number of inputs it ran in fuzz_runs ("?" if unknown).
#   qs_fuzz_run BUILD TARGET SECONDS WORK FINDINGS LOG
qs_fuzz_run() {
    local build=$1 target=$2 seconds=$3 work=$4 findings=$5 log=$6
    fuzz_status=0
    "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" >"$log" 2>&1 || fuzz_status=$?
    fuzz_runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
    fuzz_runs="${fuzz_runs:-?}"
}

# Adds "PASS  PASS_TEXT" to the array summary when STATUS is 0; otherwise
# adds "FAIL  FAIL_TEXT", sets failed=1 and shows the end of LOG.
#   qs_fuzz_report STATUS LOG PASS_TEXT FAIL_TEXT
qs_fuzz_report() {
    if [ "$1" -eq 0 ]; then
        summary+=("PASS  $3")
    else
        failed=1
        summary+=("FAIL  $4")
        tail -n 40 "$2" >&2
    fi
}
