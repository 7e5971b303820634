#!/usr/bin/env bash
# Builds the Debian packages of Quillstroke in build-package/ with CPack, and
# checks them with lintian:
#   quillstroke_<version>_<arch>.deb             the programs, their manual
#       pages, the sample component and its registration
#   libquillstroke-ipc0_<version>_<arch>.deb     the shared client library
#   libquillstroke-ipc-dev_<version>_<arch>.deb  headers, CMake package and
#       pkg-config file for building plug-ins
# A Release build installed under /usr, with Debian's hardening flags
# (dpkg-buildflags). Install with: sudo dpkg -i build-package/quillstroke_*.deb
#
#   bash scripts/package.sh               build, then lintian
#   bash scripts/package.sh --no-lintian  build only
#
# The maintainer named in the packages is DEBFULLNAME <DEBEMAIL> when both
# are set, else git's user.name <user.email>; the changelog's date is the
# last commit's, so the same source makes the same packages.
set -euo pipefail
cd "$(dirname "$0")/.."
lint=1
case "${1:-}" in
    "") ;;
    --no-lintian) lint=0 ;;
    *) echo "usage: bash scripts/package.sh [--no-lintian]" >&2; exit 2 ;;
esac

. scripts/require.sh
package_tools=(dpkg-dev file)
[ "$lint" = 0 ] || package_tools+=(lintian)
qs_install_packages package.sh "${qs_build_packages[@]}" "${package_tools[@]}"
qs_require_build_tools package.sh
missing=()
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
command -v file >/dev/null 2>&1 || missing+=(file)
[ "$lint" = 0 ] || command -v lintian >/dev/null 2>&1 || missing+=(lintian)
qs_report_missing package.sh "${missing[@]}"

if [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
    maintainer="$DEBFULLNAME <$DEBEMAIL>"
elif name=$(git config user.name) && email=$(git config user.email); then
    maintainer="$name <$email>"
else
    echo "package.sh: who maintains the packages? Set DEBFULLNAME and DEBEMAIL (or git's user.name and user.email)" >&2
    exit 1
fi
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

# Debian's compiler and linker flags, with every hardening feature.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

echo "== building build-package/ (Release, under /usr; the log goes to build-package/build.log)"
echo "   about 8 minutes on two processors the first time, seconds when nothing has changed"
mkdir -p build-package
rm -f build-package/*.deb
cmake -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DQS_BENCH=OFF -DQS_DEBIAN_PACKAGE=ON \
    "-DQS_DEBIAN_MAINTAINER=$maintainer" "-DQS_DEBIAN_DATE=$date" \
    "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" \
    >build-package/configure.log 2>&1 || { cat build-package/configure.log; exit 1; }
if ! qs_run_with_progress build-package/build.log cmake --build build-package -j2; then
    grep -E -A12 'error|FAILED' build-package/build.log | head -n 60
    echo "package.sh: the build failed; the whole log is build-package/build.log" >&2
    exit 1
fi

echo "== cpack: the packages"
if ! (cd build-package && cpack) >build-package/cpack.log 2>&1; then
    cat build-package/cpack.log
    echo "package.sh: cpack failed" >&2
    exit 1
fi
mapfile -t packages < <(ls build-package/*.deb)
for package in "${packages[@]}"; do
    echo
    echo "-- $package"
    dpkg-deb --field "$package" Package Version Architecture Depends Recommends Suggests
done

if [ "$lint" = 1 ]; then
    echo
    echo "== lintian"
    # Errors fail the script; warnings and notes are shown.
    lintian --info --display-info --fail-on error "${packages[@]}"
    echo "lintian: no errors"
fi
