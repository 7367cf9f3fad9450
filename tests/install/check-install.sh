#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# check-install.sh BUILD CONSUMER CMAKE MAJOR: installs the build (for Qt MAJOR) into a
# scratch prefix given at install time and builds the consumer against it both ways.
set -euo pipefail
build=$1 consumer=$2 cmake=$3 major=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=consumer.sh
. "$here/consumer.sh"
tolvex_names "$major"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name "$pc_name.pc")")
check_pkgconfig "" "$pcdir" "$prefix"
check_consumers "$work" "$consumer" "$cmake" "" "$pcdir" "$prefix" "$major"
echo "install consumer: ok"
