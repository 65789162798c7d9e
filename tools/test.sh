#!/usr/bin/env bash
# Sets everything up, builds everything and runs every test: unit and component
# tests, the hosted-VST3 tests, Steinberg's validator and the sanitizer builds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$QZ_ROOT/tools/setup.sh"
bash "$QZ_ROOT/tools/build.sh"

say "running the tests"
ctest --test-dir "$QZ_BUILD" --output-on-failure -j"$(nproc)" --timeout 600
