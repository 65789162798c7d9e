#!/usr/bin/env bash
# Configures (once) and builds the project. Extra arguments go to `cmake --build`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

JUCE_DIR="$QZ_CACHE/juce-8.0.6+ds-2"
[[ -f "$JUCE_DIR/.complete" ]] || die "JUCE is missing: run tools/setup.sh first"

export CCACHE_DIR=${CCACHE_DIR:-$QZ_CACHE/ccache}
export CCACHE_BASEDIR=$QZ_ROOT
export CCACHE_NOHASHDIR=1

if [[ ! -f "$QZ_BUILD/build.ninja" ]]; then
  say "configuring in $QZ_BUILD"
  cmake -S "$QZ_ROOT" -B "$QZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQZ_JUCE_DIR="$JUCE_DIR" ${QZ_CMAKE_ARGS:-} >"$QZ_CACHE/configure.log" 2>&1 \
    || { tail -n 40 "$QZ_CACHE/configure.log" >&2; die "configure failed (log: $QZ_CACHE/configure.log)"; }
fi
say "building"
cmake --build "$QZ_BUILD" -j"$(nproc)" "$@"
