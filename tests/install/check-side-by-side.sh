#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# check-side-by-side.sh BUILD SOURCE CONSUMER CMAKE MAJOR INSTALL-PREFIX: the Qt 5 and the
# Qt 6 build in one prefix. Installs BUILD (the build for Qt MAJOR), builds the sources
# for the other major with the same install layout and installs that into the same
# prefix. No file may come from both; an application of either major then builds
# against its own package, links its own Qt alone, and prints what the other prints.
# Exits 77 (skipped) when the other Qt is not installed; under CI (CI set), which
# installs both, that fails instead.
set -euo pipefail
build=$1 source=$2 consumer=$3 cmake=$4 major=$5 install_prefix=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=consumer.sh
. "$here/consumer.sh"
other=$((major == 5 ? 6 : 5))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix other_build=$work/build-qt$other
fail() { echo "side by side: $*" >&2; exit 1; }
installed() { (cd "$prefix" && find . \( -type f -o -type l \) | sort); }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
installed >"$work/first"

# No optimisation and no debug information: this build is only installed.
if ! "$cmake" -S "$source" -B "$other_build" -DQT_MAJOR_VERSION=$other -DCMAKE_INSTALL_PREFIX="$install_prefix" \
        -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=None >"$work/configure.log" 2>&1; then
    if grep -q "provided by \"Qt$other\"" "$work/configure.log"; then
        [ "$other" = 6 ] && debian=qt6-base-dev || debian=qtbase5-dev
        echo "Qt $other is not installed (Debian: $debian): no build to put beside this one"
        case $(printf %s "${CI:-}" | tr -d "[:space:]" | tr "[:upper:]" "[:lower:]") in
            "" | 0 | false | no) exit 77 ;;
            *) fail "under CI both Qt majors are installed, and Qt $other is not" ;;
        esac
    fi
    cat "$work/configure.log" >&2
    fail "configuring the Qt $other build failed"
fi
"$cmake" --build "$other_build" -j "$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log" >&2; fail "building the Qt $other build failed"; }
"$cmake" --install "$other_build" --prefix "$prefix" >/dev/null

# What the second install wrote, by its own account; none of it may have been there.
sed "s|^$prefix/|./|" "$other_build/install_manifest.txt" | sort -u >"$work/second"
shared=$(comm -12 "$work/first" "$work/second")
[ -z "$shared" ] || fail "both builds install $(echo $shared)"
[ "$(installed | wc -l)" -eq $(($(wc -l <"$work/first") + $(wc -l <"$work/second"))) ] \
    || fail "the Qt $other build installed files its manifest does not list"

for m in 5 6; do
    tolvex_names "$m"
    pcdir=$(dirname "$(find "$prefix" -name "$pc_name.pc")")
    check_pkgconfig "" "$pcdir" "$prefix"
    mkdir "$work/qt$m"
    check_consumers "$work/qt$m" "$consumer" "$cmake" "" "$pcdir" "$prefix" "$m"
done
cmp "$work/qt5/out-cmake" "$work/qt6/out-cmake" || fail "the Qt 5 and the Qt 6 build do not print the same"
echo "side by side: ok ($(wc -l <"$work/first") and $(wc -l <"$work/second") files)"
