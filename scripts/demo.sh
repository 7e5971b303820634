#!/usr/bin/env bash
# Builds Quillstroke and signs a file the way a signing plug-in does: a
# throw-away certificate store with a new test certificate, the sample signing
# component from the build tree, quillstroke-sign on a sample file, and
# openssl checking the detached signature it wrote. Then it signs a PDF inside
# the document, as a viewer's plug-in does (by default a PAdES baseline
# signature; the demo says which form it made), and poppler's pdfsig checks it.
# What it makes stays in build/demo/ (emptied at each run) for you to look at.
#
#   bash scripts/demo.sh            the certificate in a throw-away folder
#   bash scripts/demo.sh --token    the certificate on a throw-away SoftHSM2 token
#                                   (a smart card in software; needs softhsm2 and opensc)
set -euo pipefail
cd "$(dirname "$0")/.."
token=0
case "${1:-}" in
    "") ;;
    --token) token=1 ;;
    *) echo "usage: bash scripts/demo.sh [--token]" >&2; exit 2 ;;
esac

. scripts/require.sh
# What building and checking need; not the test framework.
demo_packages=("${qs_build_packages[@]}" qpdf poppler-utils)
[ "$token" = 0 ] || demo_packages+=(softhsm2 opensc)
qs_install_packages demo.sh "${demo_packages[@]}"
qs_require_build_tools demo.sh
qs_require_pdf_checkers demo.sh

softhsm_module=""
if [ "$token" = 1 ]; then
    missing=()
    command -v softhsm2-util >/dev/null 2>&1 || missing+=(softhsm2)
    command -v pkcs11-tool >/dev/null 2>&1 || missing+=(opensc)
    for candidate in /usr/lib/softhsm/libsofthsm2.so /usr/lib/*-linux-gnu/softhsm/libsofthsm2.so \
                     /usr/lib64/pkcs11/libsofthsm2.so /usr/local/lib/softhsm/libsofthsm2.so; do
        if [ -r "$candidate" ]; then softhsm_module=$candidate; break; fi
    done
    [ -n "$softhsm_module" ] || missing+=(softhsm2)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "demo.sh --token: missing packages: ${missing[*]}; install them with: sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

echo "== building (build/, Release; the log goes to build/demo-build.log)"
echo "   about 8 minutes on two processors the first time, seconds when nothing has changed"
mkdir -p build
if ! qs_run_with_progress build/demo-build.log \
        bash -c 'cmake -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQS_BENCH=OFF &&
                 cmake --build build -j2 --target quillstroke-broker quillstroke-sign quillstroke-store \
                     quillstroke-sample-component'; then
    grep -E -A12 'error|FAILED' build/demo-build.log | head -n 60
    echo "demo.sh: the build failed; the whole log is build/demo-build.log" >&2
    exit 1
fi

# What the demo makes stays here; the broker's pipes live in a temporary
# folder of their own, removed at the end.
work=$PWD/build/demo
rm -rf "$work"
mkdir -m 700 "$work"
pipes=$(mktemp -d /tmp/qs-demo-pipes-XXXXXX)
trap 'rm -rf "$pipes"' EXIT

# The broker and its sample component read these. No graphical session: the
# component picks the certificate itself and messages go to the terminal.
# Only the demo's own certificate source is on. The broker finds the sample
# component by itself, registered in the build tree beside build/bin/.
unset DISPLAY WAYLAND_DISPLAY QUILLSTROKE_SIGNER_CERT QUILLSTROKE_COMPONENT_CLSID QUILLSTROKE_NSSDB_PASSWORD_FILE \
      QUILLSTROKE_COMPONENTS
export QUILLSTROKE_STORE= QUILLSTROKE_NSSDB= QUILLSTROKE_PKCS11=
export QUILLSTROKE_PIPE_DIR=$pipes
export QUILLSTROKE_SAMPLE_CONFIG=$work/sample-component.conf

if [ "$token" = 0 ]; then
    export QUILLSTROKE_STORE=$work/store
    echo
    echo "== a throw-away certificate store ($QUILLSTROKE_STORE) with a new test certificate"
    build/bin/quillstroke-store create-test-cert --subject "CN=Demo Signer,O=Quillstroke Demo" --name demo.pem
    cert=$QUILLSTROKE_STORE/demo.pem
else
    echo
    echo "== a throw-away SoftHSM2 token \"Quillstroke Demo\" ($work/tokens)"
    mkdir -m 700 "$work/tokens"
    export SOFTHSM2_CONF=$work/softhsm2.conf
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$SOFTHSM2_CONF"
    # The token's PIN, in a file of this user's only: the broker reads it from
    # there (pin-source); a desktop session would ask with a dialog instead.
    # The tools that set up this throw-away token take it on their command line.
    (umask 077; openssl rand -hex 8 >"$work/pin")
    pin=$(cat "$work/pin")
    softhsm2-util --init-token --free --label "Quillstroke Demo" --so-pin "$(openssl rand -hex 8)" --pin "$pin" \
        >/dev/null
    echo
    echo "== a key pair and a certificate (EC P-256), written onto the token with pkcs11-tool"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
        -subj "/CN=Demo Token Signer/O=Quillstroke Demo" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
    openssl pkey -in "$work/key.pem" -pubout -out "$work/pub.pem"
    openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
    for object in "key.pem privkey" "pub.pem pubkey" "cert.der cert"; do
        set -- $object
        pkcs11-tool --module "$softhsm_module" --token-label "Quillstroke Demo" --login --pin "$pin" \
            --write-object "$work/$1" --type "$2" --id 01 --label "demo" >/dev/null
    done
    rm -f "$work/key.pem"  # the key lives on the token now
    export QUILLSTROKE_PKCS11="pkcs11:token=Quillstroke%20Demo?module-path=$softhsm_module&pin-source=file:$work/pin"
    echo "QUILLSTROKE_PKCS11=$QUILLSTROKE_PKCS11"
    cert=$work/cert.pem
fi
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
echo "== openssl cms -verify -binary -inform DER -in document.txt.p7s -content document.txt -CAfile $(basename "$cert") -purpose any"
openssl cms -verify -binary -inform DER -in "$work/document.txt.p7s" -content "$work/document.txt" \
    -CAfile "$cert" -purpose any -out /dev/null

echo
echo "== a sample PDF (qpdf writes it from its JSON form)"
page_text=$(printf 'BT /F1 24 Tf 72 700 Td (Quillstroke demo document) Tj ET\n' | base64 -w0)
cat >"$work/document.json" <<EOF
{"qpdf": [{"jsonversion": 2, "pdfversion": "1.7", "pushedinheritedpageresources": false,
           "calledgetallpages": false, "maxobjectid": 5},
          {"obj:1 0 R": {"value": {"/Type": "/Catalog", "/Pages": "2 0 R"}},
           "obj:2 0 R": {"value": {"/Type": "/Pages", "/Kids": ["3 0 R"], "/Count": 1}},
           "obj:3 0 R": {"value": {"/Type": "/Page", "/Parent": "2 0 R", "/MediaBox": [0, 0, 612, 792],
                                   "/Contents": "4 0 R", "/Resources": {"/Font": {"/F1": "5 0 R"}}}},
           "obj:4 0 R": {"stream": {"dict": {}, "data": "$page_text"}},
           "obj:5 0 R": {"value": {"/Type": "/Font", "/Subtype": "/Type1", "/BaseFont": "/Helvetica"}},
           "trailer": {"value": {"/Root": "1 0 R", "/Size": 6}}}]}
EOF
qpdf --json-input "$work/document.json" "$work/document.pdf"
echo "document.pdf: one page reading \"$(pdftotext "$work/document.pdf" - | head -n 1)\""
original_size=$(stat -c %s "$work/document.pdf")

echo
echo "== build/bin/quillstroke-sign --pdf document.pdf --visible --reason \"Demo\""
echo "   (the default form: a PAdES baseline signature, ETSI.CAdES.detached with SHA-256;"
echo "    --profile legacy makes the viewer plug-in's adbe.pkcs7.detached with SHA-1)"
build/bin/quillstroke-sign --pdf "$work/document.pdf" --visible --reason "Demo"

echo
echo "== pdfsig document-signed.pdf (the certificate is a throw-away one, so pdfsig does not know its issuer)"
pdfsig "$work/document-signed.pdf" | tee "$work/pdfsig.txt"
grep -q "Signature Validation: Signature is Valid." "$work/pdfsig.txt"
echo "signed in the form \"$(sed -n 's/^ *- Signature Type: //p' "$work/pdfsig.txt")\"," \
     "hash \"$(sed -n 's/^ *- Signing Hash Algorithm: //p' "$work/pdfsig.txt")\""

echo
echo "== qpdf --check document-signed.pdf, and the original's $original_size bytes begin it unchanged"
qpdf --check "$work/document-signed.pdf"
cmp -n "$original_size" "$work/document.pdf" "$work/document-signed.pdf"
echo "document.pdf is a prefix of document-signed.pdf"

echo
echo "== done: the files are in ${work#$PWD/}/"
ls -l "$work" | sed 1d
