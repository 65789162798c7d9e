#!/usr/bin/env bash
# Builds a small test binary twice more, each in a build folder of its own, from the product's
# sources, the JUCE modules they use and only the tests whose faults only a sanitizer sees:
#   - AddressSanitizer + UndefinedBehaviorSanitizer: damaged state blocks and settings files;
#   - ThreadSanitizer: the editor opened, closed and resized, and the state swapped, while
#     another thread processes audio.
# Needs an X display for the editor tests (tools/test.sh provides one).
# usage: test-sanitized.sh [address|thread]...   (both when none is given)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_sanitized() # sanitizers folder
{
  QZ_BUILD=$2 QZ_CMAKE_ARGS="-DQZ_SANITIZE=$1 -DCMAKE_BUILD_TYPE=RelWithDebInfo" \
    bash "$QZ_ROOT/tools/build.sh" --target qz_tests
}

run_address()
{
  local dir=${QZ_ASAN_BUILD:-$QZ_ROOT/build-asan}
  say "building the tests with AddressSanitizer and UndefinedBehaviorSanitizer in $dir"
  build_sanitized address,undefined "$dir"
  say "running the saved-state and settings tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$dir/tests/qz_tests" --gtest_brief=1 --gtest_filter='SavedState*:SharedSettings*'
}

run_thread()
{
  local dir=${QZ_TSAN_BUILD:-$QZ_ROOT/build-tsan}
  say "building the tests with ThreadSanitizer in $dir"
  build_sanitized thread "$dir"
  say "running the editor thread tests (open, close, resize, state restored) under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "$dir/tests/qz_tests" --gtest_brief=1 \
      --gtest_filter='EditorThreads*'
}

modes=("$@")
[[ ${#modes[@]} -gt 0 ]] || modes=(address thread)
for mode in "${modes[@]}"; do
  case $mode in
    address) run_address ;;
    thread) run_thread ;;
    *) die "unknown sanitizer '$mode' (address or thread)" ;;
  esac
done
