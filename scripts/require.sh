# Sourced by the build scripts: checks that the tools and libraries for a
# build are present and, if any is missing, says which packages to install
# and stops.

qs_require_build_tools() {
    local script=$1
    local missing=()
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
    command -v g++ >/dev/null 2>&1 || missing+=(g++)
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
    [ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
    command -v openssl >/dev/null 2>&1 || missing+=(openssl)
    command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
    [ -f /usr/include/nss/nss.h ] || missing+=(libnss3-dev)
    [ -f /usr/include/p11-kit-1/p11-kit/p11-kit.h ] || missing+=(libp11-kit-dev)
    [ -f /usr/include/qpdf/QPDF.hh ] || missing+=(libqpdf-dev)
    qs_report_missing "$script" "${missing[@]}"
}

# The programs that check signed PDFs.
qs_require_pdf_checkers() {
    local script=$1
    local missing=()
    command -v qpdf >/dev/null 2>&1 || missing+=(qpdf)
    command -v pdfsig >/dev/null 2>&1 || missing+=(poppler-utils)
    qs_report_missing "$script" "${missing[@]}"
}

qs_report_missing() {
    local script=$1
    shift
    local missing=("$@")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$script: missing packages: ${missing[*]}" >&2
        echo "$script: install them with: sudo apt-get install -y ${missing[*]}" >&2
        echo "$script: (everything the project uses is listed in scripts/packages.txt; .ci/run installs it)" >&2
        exit 1
    fi
}
