#!/usr/bin/env bash
# Builds the broker and shows its life: started under a parent process, it
# offers its pipe, accepts a client and serves it, and exits with 0 when its
# parent ends, leaving no pipe files behind.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
qs_require_build_tools demo.sh

echo "== building (build/)"
cmake -B build -G Ninja >/dev/null
cmake --build build -j2 --target quillstroke-broker qs_pipe_client

work=$(mktemp -d /tmp/qs-demo-XXXXXX)
parent=
broker=
cleanup() {
    [ -n "$broker" ] && kill "$broker" 2>/dev/null
    [ -n "$parent" ] && kill "$parent" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export QUILLSTROKE_PIPE_DIR=$work/pipes
export QUILLSTROKE_TRACE=$work/trace.log

wait_for() {  # wait_for DESCRIPTION TEST...: up to 10 s
    local what=$1
    shift
    for _ in $(seq 200); do
        if "$@"; then return 0; fi
        sleep 0.05
    done
    echo "demo.sh: timed out waiting for $what" >&2
    exit 1
}

echo "== a parent process (standing in for the plug-in)"
sleep 600 &
parent=$!
echo "parent pid $parent"

echo "== starting: build/bin/quillstroke-broker --ipc=demo --proc=$parent"
build/bin/quillstroke-broker --ipc=demo --proc="$parent" &
broker=$!
wait_for "the broker's socket" test -S "$QUILLSTROKE_PIPE_DIR/demo"
echo "the broker offers its pipe in $QUILLSTROKE_PIPE_DIR:"
ls -l "$QUILLSTROKE_PIPE_DIR"

echo "== a client connects and sends a greeting"
build/bin/qs_pipe_client "$QUILLSTROKE_PIPE_DIR/demo" --send "hello, broker"
wait_for "the broker to finish with its client" test ! -e "$QUILLSTROKE_PIPE_DIR/demo.lock"
kill -0 "$broker" && echo "the client has left; the broker waits on for its parent"

echo "== the parent ends"
kill "$parent"
wait "$parent" 2>/dev/null || true
parent=
code=0
wait "$broker" || code=$?
broker=
echo "the broker exited with code $code"
echo "pipe directory afterwards: $(ls -A "$QUILLSTROKE_PIPE_DIR" | wc -l) entries"
echo "== the broker's trace"
sed 's/^/  /' "$QUILLSTROKE_TRACE"
[ "$code" -eq 0 ]
