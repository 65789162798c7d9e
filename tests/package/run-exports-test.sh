#!/usr/bin/env bash
# What each plug-in binary offers the dynamic linker: its format's entry points and nothing else.
# A symbol of ours, of JUCE's or of the C++ library's in that table can be bound by a host or by
# another plug-in in the same process, and LV2 checkers fail a binary that exports more.
# usage: run-exports-test.sh VST3_BUNDLE LV2_BUNDLE
set -uo pipefail
fail=0
check() {
  local binary=$1; shift
  local want got
  [[ -f "$binary" ]] || { echo "EXPORTS-TEST FAIL: no binary at $binary"; exit 1; }
  want=$(printf '%s\n' "$@" | sort)
  got=$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort)
  echo "== nm -D --defined-only '$binary'"
  nm -D --defined-only "$binary"
  if [[ "$got" != "$want" ]]; then
    echo "expected exactly: $(echo $want)"
    fail=1
  fi
}
binary() { find "$1" -name '*.so' -type f | head -n 1; }
check "$(binary "$1")" GetPluginFactory ModuleEntry ModuleExit
check "$(binary "$2")" lv2_descriptor lv2ui_descriptor
((fail)) && { echo "EXPORTS-TEST FAIL"; exit 1; }
echo "EXPORTS-TEST PASS"
