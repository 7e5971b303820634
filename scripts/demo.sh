#!/usr/bin/env bash
# Builds Quillstroke and signs a file the way a signing plug-in does: a
# throw-away certificate store with a new test certificate, the sample signing
# component from the build tree, quillstroke-sign on a sample file, and
# openssl checking the detached signature it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
qs_require_build_tools demo.sh

echo "== building (build/, Release)"
cmake -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target quillstroke-broker quillstroke-sign quillstroke-store quillstroke-sample-component

work=$(mktemp -d /tmp/qs-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The broker and its sample component read these. No graphical session: the
# component picks the certificate itself and messages go to the terminal.
unset DISPLAY WAYLAND_DISPLAY QUILLSTROKE_SIGNER_CERT QUILLSTROKE_COMPONENT_CLSID
export QUILLSTROKE_STORE=$work/store
export QUILLSTROKE_COMPONENTS=$PWD/build/share/quillstroke/components
export QUILLSTROKE_PIPE_DIR=$work/pipes
export QUILLSTROKE_SAMPLE_CONFIG=$work/sample-component.conf

echo
echo "== a throw-away certificate store ($QUILLSTROKE_STORE) with a new test certificate"
build/bin/quillstroke-store create-test-cert --subject "CN=Demo Signer,O=Quillstroke Demo" --name demo.pem
cert=$QUILLSTROKE_STORE/demo.pem
build/bin/quillstroke-store list

echo
echo "== who signs, and where (the sample component's settings)"
printf 'signer_name=Demo Signer\nlocation=Berlin\n' | tee "$QUILLSTROKE_SAMPLE_CONFIG"

echo
echo "== a sample file"
printf 'Quillstroke demo document\nwritten %s\n' "$(date -u '+%Y-%m-%d %H:%M:%S UTC')" | tee "$work/document.txt"

echo
echo "== build/bin/quillstroke-sign document.txt"
build/bin/quillstroke-sign "$work/document.txt"

echo
echo "== openssl cms -verify -binary -inform DER -in document.txt.p7s -content document.txt -CAfile demo.pem -purpose any"
openssl cms -verify -binary -inform DER -in "$work/document.txt.p7s" -content "$work/document.txt" \
    -CAfile "$cert" -purpose any -out /dev/null
