#!/usr/bin/env bash
# check-install.sh BUILD CONSUMER CMAKE: installs the build into a scratch prefix given
# at install time and builds the consumer against it both ways.
set -euo pipefail
build=$1 consumer=$2 cmake=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=consumer.sh
. "$here/consumer.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name tolvexclient.pc)")
check_pkgconfig "" "$pcdir" "$prefix"
check_consumers "$work" "$consumer" "$cmake" "" "$pcdir" "$prefix"
echo "install consumer: ok"
