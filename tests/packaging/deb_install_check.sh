#!/usr/bin/env bash
# Installs the Debian packages that scripts/package.sh made as a person would
# (dpkg -i), signs a file with nothing set but the certificate store (as root
# and as an unprivileged user), reads the manual page, builds a plug-in in
# miniature against the -dev package with pkg-config and with CMake, then
# removes and purges the packages and checks that nothing of them is left.
#
# It changes the system: run it as root, on a machine or container where
# Quillstroke is not installed (.ci/run does).
#   bash tests/packaging/deb_install_check.sh [PACKAGE_DIR]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-package}
say() { printf '\n-- %s\n' "$*"; }
fail() { echo "deb_install_check.sh: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run it as root: it installs and removes packages"
packages=(quillstroke libquillstroke-ipc0 libquillstroke-ipc-dev)
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$'; then
        fail "$package is installed already; this check installs and removes its own"
    fi
done
main=$(ls "$dir"/quillstroke_*.deb) || fail "no quillstroke_*.deb in $dir: run bash scripts/package.sh first"
lib=$(ls "$dir"/libquillstroke-ipc0_*.deb) || fail "no libquillstroke-ipc0_*.deb in $dir"
dev=$(ls "$dir"/libquillstroke-ipc-dev_*.deb) || fail "no libquillstroke-ipc-dev_*.deb in $dir"

work=$(mktemp -d /tmp/qs-deb-check-XXXXXX)
chmod 711 "$work"
# The default pipe folders of the two users, removed again when this made them.
pipe_dirs=()
for uid in 0 "$(id -u nobody)"; do
    [ -e "/tmp/quillstroke-$uid" ] || pipe_dirs+=("/tmp/quillstroke-$uid")
done
cleanup() {
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
    rm -rf "$work" "${pipe_dirs[@]}"
}
trap cleanup EXIT

# What the packages hold, and which of those paths exist before they are
# installed (folders such as /usr/bin): the rest must be gone afterwards.
mapfile -t shipped < <(for deb in "$main" "$lib" "$dev"; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done |
                       sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' | sort -u)
existing=()
for path in "${shipped[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then existing+=("$path"); fi
done
left_behind() {
    local path
    for path in "${shipped[@]}"; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        printf '%s\n' "${existing[@]}" | grep -qxF "$path" || echo "$path"
    done
    # Anything else named after it in the system's folders or dpkg's records.
    find /usr /etc /var/lib -xdev \( -path /var/lib/apt -o -path /var/lib/dpkg/info \) -prune -o \
        \( -iname '*quillstroke*' -print \) 2>/dev/null
    ls /var/lib/dpkg/info/quillstroke.* /var/lib/dpkg/info/libquillstroke-ipc* 2>/dev/null || true
}
[ -z "$(left_behind)" ] || fail "Quillstroke files exist before installing:
$(left_behind)"

say "dpkg -i ${main##*/}"
dpkg -i "$main"
command -v quillstroke-sign >/dev/null || fail "quillstroke-sign is not on PATH after installing"

# Signs a new file as `user` with nothing set but the store and a home: the
# sample component is found in the installed prefix, the pipe folder is the
# default one, and there is no graphical session.
sign_as() {
    local user=$1 home=$work/$1
    install -d -m 700 -o "$user" "$home"
    local run=(runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home")
    "${run[@]}" quillstroke-store --store "$home/store" create-test-cert --subject "CN=Package Check $user" \
        --name check.pem >/dev/null
    "${run[@]}" sh -c 'printf "signed from the package\n" > "$HOME/document.txt"'
    say "as $user: QUILLSTROKE_STORE=~/store quillstroke-sign document.txt"
    "${run[@]}" QUILLSTROKE_STORE="$home/store" quillstroke-sign "$home/document.txt"
    openssl cms -verify -binary -inform DER -in "$home/document.txt.p7s" -content "$home/document.txt" \
        -CAfile "$home/store/check.pem" -purpose any -out /dev/null
}
sign_as root
sign_as nobody

say "man quillstroke-sign"
MANWIDTH=80 MANPAGER=cat man quillstroke-sign >"$work/man.txt" 2>&1 || { cat "$work/man.txt"; fail "man failed"; }
grep -q 'SYNOPSIS' "$work/man.txt" || fail "the manual page has no SYNOPSIS:
$(head -20 "$work/man.txt")"
sed -n '1,8p' "$work/man.txt"

say "dpkg -i ${lib##*/} ${dev##*/}, and a plug-in in miniature built against them (no C++ standard given)"
dpkg -i "$lib" "$dev"
# (Read whole first: grep -q would end the pipe early, which pipefail counts.)
loader_knows() { ldconfig -p >"$work/ld.cache" && grep -q 'libquillstroke-ipc\.so\.0 ' "$work/ld.cache"; }
loader_knows || fail "the loader does not know libquillstroke-ipc.so.0"
consumer=tests/packaging/consumer
run_consumer() {
    env -i PATH=/usr/bin:/bin HOME="$work/root" QUILLSTROKE_STORE="$work/root/store" "$1" /usr/bin/quillstroke-broker
}
# shellcheck disable=SC2046 # pkg-config's flags are words
g++ "$consumer/main.cpp" $(pkg-config --cflags --libs quillstroke-ipc) -o "$work/consumer-pkgconfig"
run_consumer "$work/consumer-pkgconfig"
cmake -S "$consumer" -B "$work/consumer-cmake" -G Ninja >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/consumer-cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the CMake consumer failed"; }
run_consumer "$work/consumer-cmake/consumer"
ldd "$work/consumer-pkgconfig" >"$work/ldd.txt"
grep -q 'libquillstroke-ipc\.so\.0 => /\(usr/\)\?lib/' "$work/ldd.txt" ||
    fail "the consumer does not use the installed library: $(cat "$work/ldd.txt")"
# No broker of any signing is left running.
if pgrep -f '^/usr/bin/quillstroke-broker' >/dev/null; then
    fail "a broker is left running: $(pgrep -af '^/usr/bin/quillstroke-broker')"
fi

say "dpkg -r ${packages[*]}"
dpkg -r "${packages[@]}"
[ -z "$(left_behind)" ] || fail "left after dpkg -r:
$(left_behind)"
! loader_knows || fail "the loader still knows libquillstroke-ipc.so.0 after dpkg -r"

say "dpkg --purge ${packages[*]}"
dpkg --purge "${packages[@]}"
[ -z "$(left_behind)" ] || fail "left after dpkg --purge:
$(left_behind)"
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv '^unknown\|not-installed'; then
        fail "dpkg still records $package: $(dpkg-query -W -f='${Status}' "$package")"
    fi
done
echo
echo "deb_install_check.sh: installed, signed, read the manual, built against the library, removed: nothing left"
