# Sourced by the build scripts: installs the Debian packages a script needs
# (apt-get, through sudo when not root), then checks that the tools and
# libraries for a build are present and, if any is still missing, says which
# packages to install and stops.

# The packages of scripts/packages.txt, one a line, comments left out.
qs_listed_packages() {
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]]//g' scripts/packages.txt
}

# Installs those of the named packages that are not installed yet. Where
# apt-get or dpkg is not available (not Debian), it does nothing and the
# checks below name what is missing.
qs_install_packages() {
    local script=$1
    shift
    command -v apt-get >/dev/null 2>&1 && command -v dpkg-query >/dev/null 2>&1 || return 0
    local wanted=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$package")
    done
    [ ${#wanted[@]} -gt 0 ] || return 0
    local sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "$script: not root and no sudo: install these yourself: apt-get install -y ${wanted[*]}" >&2
            exit 1
        fi
        sudo_cmd=(sudo)
    fi
    echo "== $script: installing ${wanted[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq || echo "$script: apt-get update failed; going on with the package lists at hand" >&2
    "${sudo_cmd[@]}" apt-get install -y -qq "${wanted[@]}" </dev/null
}

# The packages that building the programs needs (what qs_require_build_tools
# checks, the test framework left out).
qs_build_packages=(cmake ninja-build g++ pkg-config libssl-dev libexpected-dev openssl libnss3-dev libp11-kit-dev
                   libqpdf-dev libcurl4-openssl-dev)

# Checks the tools and libraries of a build; with "tests" as the second
# argument, GoogleTest's too.
qs_require_build_tools() {
    local script=$1
    local missing=()
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
    command -v g++ >/dev/null 2>&1 || missing+=(g++)
    if [ "${2:-}" = tests ]; then
        [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
        [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
    fi
    [ -f /usr/include/tl/expected.hpp ] || missing+=(libexpected-dev)
    [ -f /usr/include/openssl/evp.h ] || missing+=(libssl-dev)
    command -v openssl >/dev/null 2>&1 || missing+=(openssl)
    command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
    [ -f /usr/include/nss/nss.h ] || missing+=(libnss3-dev)
    [ -f /usr/include/p11-kit-1/p11-kit/p11-kit.h ] || missing+=(libp11-kit-dev)
    [ -f /usr/include/qpdf/QPDF.hh ] || missing+=(libqpdf-dev)
    [ -f /usr/include/curl/curl.h ] || [ -f "/usr/include/$(uname -m)-linux-gnu/curl/curl.h" ] ||
        missing+=(libcurl4-openssl-dev)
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

# Reads a build's or a test run's output and shows how far it has come:
# ninja's "[n/N]" and ctest's "n/N Test" lines, with the time taken so far,
# rewritten in place on a terminal, else a line every 15 seconds.
qs_show_progress() {
    local start=$SECONDS last=-100 line step elapsed tty=0
    [ -t 1 ] && tty=1
    while IFS= read -r line; do
        if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
            step="step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
        elif [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\  ]]; then
            step="test ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]}"
        else
            continue
        fi
        [ $((SECONDS - last)) -ge $((tty ? 1 : 15)) ] || continue
        last=$SECONDS
        elapsed=$((SECONDS - start))
        if [ "$tty" = 1 ]; then
            printf '\r   %s, %d:%02d so far ' "$step" $((elapsed / 60)) $((elapsed % 60))
        else
            printf '   %s, %d:%02d so far\n' "$step" $((elapsed / 60)) $((elapsed % 60))
        fi
    done
    [ "$tty" = 1 ] && [ "$last" -ge 0 ] && printf '\n'
    elapsed=$((SECONDS - start))
    printf '   took %d:%02d\n' $((elapsed / 60)) $((elapsed % 60))
}

# Runs a command (the arguments after the log), its whole output going to
# the log only while qs_show_progress shows how far it has come. Its exit
# status is the command's.
qs_run_with_progress() {
    local log=$1
    shift
    "$@" 2>&1 | tee "$log" | qs_show_progress
    return "${PIPESTATUS[0]}"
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
