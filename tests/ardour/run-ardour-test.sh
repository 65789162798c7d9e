#!/usr/bin/env bash
# Runs session-test.lua in Ardour 7 headless with private config and cache folders.
# usage: run-ardour-test.sh VST3_BUNDLE LV2_BUNDLE LV2_URI
set -euo pipefail
vst3=$1 lv2=$2 uri=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d)
[[ -n "${QZ_KEEP_ARDOUR_WORK:-}" ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/ardour7" "$work/cache" "$work/vst3" "$work/lv2"
# Copies, so a rebuild during the run cannot change what Ardour scanned.
cp -R "$vst3" "$work/vst3/"
cp -R "$lv2" "$work/lv2/"
# Ardour trusts its scan cache only when it is strictly newer than the module (whole seconds).
find "$work/vst3" "$work/lv2" -exec touch -d '-1 minute' {} +
cat > "$work/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$work/vst3"/>
  </Config>
</Ardour>
XML

export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work"
export LV2_PATH="$work/lv2:/usr/lib/lv2"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$work/vst3/$(basename "$vst3")" >"$work/scan.log" 2>&1 \
  || { cat "$work/scan.log"; echo "ARDOUR-TEST FAIL: Ardour's VST3 scanner rejected the bundle"; exit 1; }

export QZ_ARDOUR_SESSION_DIR="$work/session" QZ_LV2_URI="$uri"
timeout 120 ardour7-lua "$here/session-test.lua" 2>&1 | grep -v '^\[WARNING\]: Falling back' | tee "$work/run.log"
grep -q '^ARDOUR-TEST PASS$' "$work/run.log"
