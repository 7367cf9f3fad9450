#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# check-staging.sh SOURCE CONSUMER CMAKE ABI MAJOR: what a distribution package does.
# Configures the sources for Qt MAJOR with prefix /usr and -DBUILD_TESTING=OFF, builds,
# installs into a staging directory with DESTDIR, and checks what lands there and what
# the .pc and the CMake package say about it.
set -euo pipefail
source=$1 consumer=$2 cmake=$3 abi=$4 major=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=consumer.sh
. "$here/consumer.sh"
tolvex_names "$major"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build stage=$work/stage
fail() { echo "staging install: $*" >&2; exit 1; }

# No optimisation and no debug information: this build is only installed.
"$cmake" -S "$source" -B "$build" -DQT_MAJOR_VERSION="$major" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=None \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configuring failed"; }
"$cmake" --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log" >&2; fail "building failed"; }

# -DBUILD_TESTING=OFF builds the tool and the examples and no test.
[ -x "$build/bin/tolvex-call" ] && [ -x "$build/bin/tolvex-example-minimal" ] \
    || fail "the tool or the example was not built"
[ ! -e "$build/CTestTestfile.cmake" ] || fail "BUILD_TESTING=OFF still registers tests"
tests=$(find "$build" -type f -name 'tst_*' -perm -u+x)
[ -z "$tests" ] || fail "BUILD_TESTING=OFF still builds tests: $tests"

DESTDIR=$stage "$cmake" --install "$build" >/dev/null

# Everything under /usr, and every name the project's own, so nothing clashes with
# another package (no libnexo, no include/Vorak).
outside=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside /usr: $outside"
generic=$( (cd "$stage/usr" && find . \( -type f -o -type l \)) | grep -vi tolvex || true)
[ -z "$generic" ] || fail "installed under names that are not the project's: $generic"
# The tool and its manual page come with the Qt 5 build unless told otherwise
# (TOLVEX_INSTALL_TOOL), so that the two builds share no file.
tool=()
if [ "$major" = 5 ]; then
    [ -f "$stage/usr/share/man/man1/tolvex-call.1" ] || fail "no manual page in share/man/man1"
    tool=("$stage/usr/bin/tolvex-call")
else
    [ ! -e "$stage/usr/bin" ] && [ ! -e "$stage/usr/share/man" ] || fail "the Qt $major build installs the tool"
fi

pcdir=$(dirname "$(find "$stage" -name "$pc_name.pc")")
check_pkgconfig "$stage" "$pcdir" /usr
library=$(readlink -f "$stage$pc_libdir/lib$pc_name.so")

soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "lib$pc_name.so.$abi" ] || fail "the soname is $soname, not lib$pc_name.so.$abi"
[ -e "$stage$pc_libdir/$soname" ] || fail "no $soname link beside the library"
for binary in "$library" "${tool[@]}"; do
    ! readelf -d "$binary" | grep -E 'NEEDED.*lib(vorak|nexo|parlo)' || fail "$binary needs a platform library"
    # The library is in a directory the dynamic linker searches; a run path is only in the way.
    ! readelf -d "$binary" | grep -E 'R(UN)?PATH' || fail "$binary has a run path"
done

check_consumers "$work" "$consumer" "$cmake" "$stage" "$pcdir" "$stage/usr" "$major"
for binary in "${tool[@]}"; do
    LD_LIBRARY_PATH=$stage$pc_libdir "$binary" --version | grep -qx "tolvex-call $(pkg-config --modversion "$pcdir/$pc_name.pc")" \
        || fail "the staged tolvex-call does not run"
done
echo "staging install: ok"
