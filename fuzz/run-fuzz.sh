#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   fuzz/run-fuzz.sh [target...]      (default: all targets)
# FUZZ_SECONDS (default 60) bounds each run; FUZZ_BUILD_DIR (default build-fuzz) is the
# build directory, relative to the source tree. New inputs go to a scratch directory,
# not into the seed corpus; a crash leaves its input in $FUZZ_BUILD_DIR/fuzz-artifacts/.
# Exits non-zero when a target crashes, leaks or breaks an invariant.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
case "$build" in /*) ;; *) build=$top/$build ;; esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_response fuzz_markupcall fuzz_toolargs fuzz_differential)

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$top" -B "$build" -DTOLVEX_BUILD_FUZZ=ON -DBUILD_TESTING=OFF \
    -DTOLVEX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp}
export QT_QPA_PLATFORM=offscreen

status=0
for t in "${targets[@]}"; do
    scratch=$build/fuzz-corpus/$t
    mkdir -p "$scratch"
    seeds=$top/fuzz/corpus/$t
    [ -d "$seeds" ] || seeds=$top/fuzz/corpus/${t#fuzz_}
    dict=()
    [ -f "$top/fuzz/$t.dict" ] && dict=(-dict="$top/fuzz/$t.dict")
    echo "== $t: ${seconds}s"
    # rss_limit: the decoder must stay far below it on any input of max_len bytes.
    if ! "$build/bin/$t" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
            -timeout=25 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
            "$scratch" "$seeds" 2>"$build/$t.log"; then
        echo "== $t FAILED; see $build/$t.log and $artifacts/" >&2
        grep -E 'ERROR|invariant|SUMMARY|Test unit written' "$build/$t.log" >&2 || tail -20 "$build/$t.log" >&2
        status=1
    else
        grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/$t.log" || true
    fi
done
exit $status
