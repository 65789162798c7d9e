#!/usr/bin/env bash
# What tools/run.sh and tools/test.sh would install on a machine that has none of their packages
# yet: the run command must leave out everything only the tests need, the test command must add it.
# usage: run-setup-check.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
fail() { echo "SETUP-CHECK FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
# A fresh machine: dpkg knows no package as installed.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/dpkg-query"

planned() {
  PATH="$work/bin:$PATH" QZ_SETUP_DRY_RUN=1 QZ_CACHE="$work/cache" QZ_BUILD="$work/build" \
    bash "$source_dir/tools/$1" 2>&1 | sed -n 's/^would install: //p' | tr ' ' '\n' | sed '/^$/d' | sort -u
}
run_list=$(planned run.sh)
test_list=$(planned test.sh)
[[ -n $run_list ]] || fail "tools/run.sh plans to install nothing on a bare machine"
[[ -z $(ls -A "$work/build" 2>/dev/null) ]] || fail "a dry run configured a build"

# Only the tests use these: test frameworks, the X server and its test extension, the JACK server,
# lilv, the LV2 and package checkers, Ardour.
test_only="libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libxtst-dev jackd2 lilv-utils liblilv-dev
           lv2-dev sordi lintian ardour"
for p in $test_only; do
  grep -qx "$p" <<<"$run_list" && fail "tools/run.sh installs $p, which only the tests need"
done
for p in $test_only; do
  [[ $p == ardour ]] && continue   # set-up leaves it out where ardour7-lua is already there
  grep -qx "$p" <<<"$test_list" || fail "tools/test.sh does not install $p"
done
# Building and running need these, so both commands install them.
for p in cmake ninja-build libfreetype-dev libebur128-dev fonts-urw-base35 libjack-jackd2-dev; do
  grep -qx "$p" <<<"$run_list" || fail "tools/run.sh does not install $p"
done
missing=$(comm -23 <(echo "$run_list") <(echo "$test_list"))
[[ -z $missing ]] || fail "tools/test.sh leaves out what tools/run.sh installs: $missing"

echo "run:  $(echo $run_list)"
echo "test: $(echo $test_list)"
echo "SETUP-CHECK PASS"
