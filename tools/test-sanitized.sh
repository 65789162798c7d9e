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

asan_dir=${QZ_ASAN_BUILD:-$QZ_ROOT/build-asan}
tsan_dir=${QZ_TSAN_BUILD:-$QZ_ROOT/build-tsan}

run_address()
{
  say "running the saved-state and settings tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$asan_dir/tests/qz_tests" --gtest_brief=1 --gtest_filter='SavedState*:SharedSettings*'
}

run_thread()
{
  say "running the editor thread tests (open, close, resize, state restored) under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "$tsan_dir/tests/qz_tests" --gtest_brief=1 \
      --gtest_filter='EditorThreads*'
}

modes=("$@")
[[ ${#modes[@]} -gt 0 ]] || modes=(address thread)
for mode in "${modes[@]}"; do
  case $mode in
    address|thread) ;;
    *) die "unknown sanitizer '$mode' (address or thread)" ;;
  esac
done

# The builds go side by side: each spends long stretches in one job (configuring, linking) that
# leave a core idle, which the other fills. Each keeps its log; a failed one is shown.
pids=() logs=()
for mode in "${modes[@]}"; do
  case $mode in
    address) dir=$asan_dir; sanitizers=address,undefined ;;
    thread) dir=$tsan_dir; sanitizers=thread ;;
  esac
  mkdir -p "$dir"
  say "building the tests with sanitizers $sanitizers in $dir"
  build_sanitized "$sanitizers" "$dir" >"$dir/build.log" 2>&1 &
  pids+=($!) logs+=("$dir/build.log")
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    tail -n 40 "${logs[$i]}" >&2
    failed=1
  fi
done
[[ $failed -eq 0 ]] || die "a sanitizer build failed"

for mode in "${modes[@]}"; do
  case $mode in
    address) run_address ;;
    thread) run_thread ;;
  esac
done
