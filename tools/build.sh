#!/usr/bin/env bash
# Configures and builds the project. Extra arguments go to `cmake --build`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[[ -f "$QZ_JUCE_DIR/.complete" ]] || die "JUCE is missing: run tools/setup.sh first"

export CCACHE_DIR=${CCACHE_DIR:-$QZ_CACHE/ccache}
export CCACHE_BASEDIR=$QZ_ROOT
export CCACHE_NOHASHDIR=1
# Lets ccache keep compiles that use a precompiled header (see cmake/QzPrecompiledHeaders.cmake).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

mkdir -p "$QZ_BUILD"
log="$QZ_BUILD/configure.log"
[[ -f "$QZ_BUILD/build.ninja" ]] || say "configuring in $QZ_BUILD"
cmake -S "$QZ_ROOT" -B "$QZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQZ_JUCE_DIR="$QZ_JUCE_DIR" -DQZ_VALIDATOR="$QZ_VALIDATOR" ${QZ_CMAKE_ARGS:-} >"$log" 2>&1 \
  || { tail -n 40 "$log" >&2; die "configure failed (log: $log)"; }
say "building"
cmake --build "$QZ_BUILD" -j"$(nproc)" "$@"
