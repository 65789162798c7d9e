#!/usr/bin/env bash
# Runs session-test.lua in Ardour 7 headless, with Ardour's config and cache in a temp folder that
# is removed afterwards (QZ_KEEP_ARDOUR_WORK=1 keeps it and prints where it is).
# usage: run-ardour-test.sh VST3_BUNDLE LV2_BUNDLE LV2_URI
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 VST3_BUNDLE LV2_BUNDLE LV2_URI" >&2; exit 2; }
vst3=$1 lv2=$2 uri=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() { echo "ARDOUR-TEST FAIL: $*"; exit 1; }
command -v ardour7-lua >/dev/null 2>&1 || fail "ardour7-lua is missing (tools/setup.sh installs Debian's ardour package)"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[[ -x $scanner ]] || fail "$scanner is missing"
[[ -d $vst3 ]] || fail "no VST3 bundle at $vst3"
[[ -f $lv2/manifest.ttl ]] || fail "no LV2 bundle at $lv2"

work=$(mktemp -d)
if [[ -n "${QZ_KEEP_ARDOUR_WORK:-}" ]]; then
  echo "keeping Ardour's files in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/config/ardour7" "$work/cache" "$work/plugins/vst3" "$work/plugins/lv2"
# Copies, so that a rebuild during the run cannot change what Ardour scanned.
cp -R "$vst3" "$work/plugins/vst3/"
cp -R "$lv2" "$work/plugins/lv2/"
# Ardour trusts its VST3 scan cache only when it is strictly newer than the module (whole seconds),
# and otherwise leaves the plug-in out without a word.
find "$work/plugins" -exec touch -d '-1 minute' {} +
cat > "$work/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$work/plugins/vst3"/>
  </Config>
</Ardour>
XML

export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
export LV2_PATH="$work/plugins/lv2"
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$work/plugins/vst3/$(basename "$vst3")" >"$work/scan.log" 2>&1 \
  || { cat "$work/scan.log"; fail "Ardour's VST3 scanner rejected the bundle"; }

export QZ_ARDOUR_SESSION_DIR="$work/session" QZ_LV2_URI="$uri" QZ_PLUGIN_DIR="$work/plugins"
status=0
timeout 120 ardour7-lua "$here/session-test.lua" >"$work/run.log" 2>&1 || status=$?
# Ardour's own chatter stays in the log; the test's lines and Ardour's errors are shown.
grep -v -e '^\[WARNING\]: Falling back' -e 'call-slot' -e '^Butler drops pool trash' "$work/run.log" || true
((status != 124)) || fail "Ardour did not finish within 120 s"
grep -q '^ARDOUR-TEST PASS$' "$work/run.log" || fail "Ardour exited with status $status before the test passed"
