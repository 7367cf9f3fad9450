# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# Checks shared by the install tests; sourced, not run.

# tolvex_names MAJOR: what the build for Qt MAJOR installs as. Sets package (the CMake
# package and its namespace) and pc_name (the pkg-config module, lib$pc_name.so).
tolvex_names() {
    case $1 in
        5) package=TolvexClient pc_name=tolvexclient ;;
        6) package=TolvexClientQt6 pc_name=tolvexclient-qt6 ;;
        *) echo "no Qt $1 build" >&2; return 1 ;;
    esac
}

# check_pkgconfig STAGE PCDIR PREFIX: $pc_name.pc in PCDIR names PREFIX, and the
# directories it gives exist below STAGE (empty for a plain install) with the library
# and the headers in them.
check_pkgconfig() {
    local stage=$1 pcdir=$2 prefix=$3 value name
    for name in prefix libdir includedir; do
        value=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=$name "$pc_name")
        if [ ! -d "$stage$value" ]; then
            echo "$pc_name.pc: $name=$value does not exist in ${stage:-the install}" >&2
            return 1
        fi
        eval "pc_$name=\$value"
    done
    # shellcheck disable=SC2154
    [ "$pc_prefix" = "$prefix" ] || { echo "$pc_name.pc: prefix=$pc_prefix, not $prefix" >&2; return 1; }
    [ "$stage$pc_libdir/pkgconfig" -ef "$pcdir" ] || { echo "$pc_name.pc is not in its libdir $pc_libdir" >&2; return 1; }
    [ -e "$stage$pc_libdir/lib$pc_name.so" ] || { echo "no lib$pc_name.so in $pc_libdir" >&2; return 1; }
    [ -e "$stage$pc_includedir/TolvexClient/client.h" ] && [ -e "$stage$pc_includedir/TolvexClient/tolvexclient_version.h" ] \
        || { echo "the headers are not in $pc_includedir/TolvexClient" >&2; return 1; }
}

# check_consumers WORK CONSUMER CMAKE STAGE PCDIR CMAKE-PREFIX MAJOR: builds the consumer
# with find_package and with pkg-config against the install, runs both and compares;
# WORK/out-cmake keeps what they printed. Both must link Qt MAJOR and no other Qt.
check_consumers() {
    local work=$1 consumer=$2 cmake=$3 stage=$4 pcdir=$5 cmake_prefix=$6 major=$7
    export LD_LIBRARY_PATH=$stage$pc_libdir

    "$cmake" -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$cmake_prefix" -DTOLVEX_PACKAGE="$package" \
        -DTOLVEX_EXPECTED_ROOT="${stage:-$cmake_prefix}" >/dev/null
    "$cmake" --build "$work/cmake" >/dev/null
    "$work/cmake/consumer" > "$work/out-cmake"

    # A staged .pc names the final directories, so the stage is put in front of them
    # here; a plain install must work with what the .pc says alone.
    local staged=()
    [ -z "$stage" ] || staged=(-I"$stage$pc_includedir" -L"$stage$pc_libdir")
    # shellcheck disable=SC2046
    g++ -std=c++17 -fPIC -o "$work/consumer-pc" "$consumer/main.cpp" "${staged[@]}" \
        $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs "$pc_name")
    "$work/consumer-pc" > "$work/out-pc"

    local binary qt
    for binary in "$work/cmake/consumer" "$work/consumer-pc"; do
        qt=$(readelf -d "$binary" | sed -n 's/.*NEEDED.*\[\(libQt[0-9]Core\)\.so.*/\1/p' | sort -u)
        [ "$qt" = "libQt${major}Core" ] || { echo "$binary links ${qt:-no Qt Core}, not Qt $major" >&2; return 1; }
        readelf -d "$binary" | grep -q "NEEDED.*\[lib$pc_name\.so\." || { echo "$binary does not link lib$pc_name" >&2; return 1; }
    done

    cmp "$work/out-cmake" "$work/out-pc"
    grep -q '<methodName>add</methodName>' "$work/out-cmake"
    grep -q ' 112$' "$work/out-cmake" # faultcode.h is installed
    grep -qx 'connections 4' "$work/out-cmake" # and transport.h
    local version
    version=$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion "$pc_name")
    grep -qx "version $version $version" "$work/out-cmake" \
        || { echo "the version header does not say $version:" >&2; tail -n 1 "$work/out-cmake" >&2; return 1; }
}
