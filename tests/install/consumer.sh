# Checks shared by check-install.sh and check-staging.sh; sourced, not run.

# check_pkgconfig STAGE PCDIR PREFIX: tolvexclient.pc in PCDIR names PREFIX, and the
# directories it gives exist below STAGE (empty for a plain install) with the library
# and the headers in them.
check_pkgconfig() {
    local stage=$1 pcdir=$2 prefix=$3 value name
    for name in prefix libdir includedir; do
        value=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=$name tolvexclient)
        if [ ! -d "$stage$value" ]; then
            echo "tolvexclient.pc: $name=$value does not exist in ${stage:-the install}" >&2
            return 1
        fi
        eval "pc_$name=\$value"
    done
    # shellcheck disable=SC2154
    [ "$pc_prefix" = "$prefix" ] || { echo "tolvexclient.pc: prefix=$pc_prefix, not $prefix" >&2; return 1; }
    [ "$stage$pc_libdir/pkgconfig" -ef "$pcdir" ] || { echo "tolvexclient.pc is not in its libdir $pc_libdir" >&2; return 1; }
    [ -e "$stage$pc_libdir/libtolvexclient.so" ] || { echo "no libtolvexclient.so in $pc_libdir" >&2; return 1; }
    [ -e "$stage$pc_includedir/TolvexClient/client.h" ] && [ -e "$stage$pc_includedir/TolvexClient/tolvexclient_version.h" ] \
        || { echo "the headers are not in $pc_includedir/TolvexClient" >&2; return 1; }
}

# check_consumers WORK CONSUMER CMAKE STAGE PCDIR CMAKE-PREFIX: builds the consumer with
# find_package and with pkg-config against the install, runs both and compares.
check_consumers() {
    local work=$1 consumer=$2 cmake=$3 stage=$4 pcdir=$5 cmake_prefix=$6
    export LD_LIBRARY_PATH=$stage$pc_libdir

    "$cmake" -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$cmake_prefix" \
        -DTOLVEX_EXPECTED_ROOT="${stage:-$cmake_prefix}" >/dev/null
    "$cmake" --build "$work/cmake" >/dev/null
    "$work/cmake/consumer" > "$work/out-cmake"

    # A staged .pc names the final directories, so the stage is put in front of them
    # here; a plain install must work with what the .pc says alone.
    local staged=()
    [ -z "$stage" ] || staged=(-I"$stage$pc_includedir" -L"$stage$pc_libdir")
    # shellcheck disable=SC2046
    g++ -std=c++17 -fPIC -o "$work/consumer-pc" "$consumer/main.cpp" "${staged[@]}" \
        $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tolvexclient)
    "$work/consumer-pc" > "$work/out-pc"

    cmp "$work/out-cmake" "$work/out-pc"
    grep -q '<methodName>add</methodName>' "$work/out-cmake"
    grep -q ' 112$' "$work/out-cmake" # faultcode.h is installed
    local version
    version=$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion tolvexclient)
    grep -qx "version $version $version" "$work/out-cmake" \
        || { echo "the version header does not say $version:" >&2; tail -n 1 "$work/out-cmake" >&2; return 1; }
}
