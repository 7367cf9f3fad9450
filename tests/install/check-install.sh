#!/usr/bin/env bash
set -euo pipefail
build=$1 consumer=$2 cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(ls -d "$prefix"/lib* | head -n 1)
export LD_LIBRARY_PATH=$libdir

# find_package
"$cmake" -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$work/cmake" >/dev/null
"$work/cmake/consumer" > "$work/out-cmake"

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC -o "$work/consumer-pc" "$consumer/main.cpp" $(pkg-config --cflags --libs tolvexclient)
"$work/consumer-pc" > "$work/out-pc"

cmp "$work/out-cmake" "$work/out-pc"
grep -q '<methodName>add</methodName>' "$work/out-cmake"
echo "install consumer: ok"
