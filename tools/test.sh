#!/usr/bin/env bash
# Sets everything up, builds everything and runs every test: unit and component
# tests, the hosted-VST3 tests and Steinberg's validator, then the sanitizer builds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$QZ_ROOT/tools/setup.sh" test
[[ -z ${QZ_SETUP_DRY_RUN:-} ]] || exit 0
export QZ_CMAKE_ARGS="-DQZ_BUILD_TESTS=ON ${QZ_CMAKE_ARGS:-}"
bash "$QZ_ROOT/tools/build.sh"

# Component tests open real windows: give them a private X server unless one is set.
if [[ -z "${DISPLAY:-}" ]]; then
  display=":$((90 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
fi

say "running the tests"
ctest --test-dir "$QZ_BUILD" --output-on-failure -j"$(nproc)" --timeout 600

bash "$QZ_ROOT/tools/test-sanitized.sh"
