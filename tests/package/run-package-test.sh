#!/usr/bin/env bash
# Packs the built artefacts with CPack (DEB) into a temporary folder, checks the package with
# Debian's own tools (dpkg-deb, lintian), unpacks it into a temporary root and runs what it
# installed from there: the VST3 through JUCE's host (qz_tests), and qz-render on the demo mix.
# usage: run-package-test.sh BUILD_DIR QZ_TESTS VERSION
set -uo pipefail
build=$1 qz_tests=$2 version=$3

fail() { echo "PACKAGE-TEST FAIL: $*"; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qz-package-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=("$tmp"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { cat "$tmp/cpack.log"; fail "cpack made no single .deb"; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

echo "== fields"
dpkg-deb -f "$deb" Package Version Architecture Depends Suggests Section
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version is not the project's $version"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "Depends lacks what dpkg-shlibdeps finds (libc6)"

echo "== files"
dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | tee "$tmp/files"
expected=(
  "./usr/bin/qz-render"
  "./usr/bin/qz-zuz-evur"
  "./usr/lib/vst3/QZ Zuz Evur.vst3/Contents/x86_64-linux/QZ Zuz Evur.so"
  "./usr/lib/lv2/QZ Zuz Evur.lv2/libQZ Zuz Evur.so"
  "./usr/lib/lv2/QZ Zuz Evur.lv2/manifest.ttl"
  "./usr/lib/lv2/QZ Zuz Evur.lv2/dsp.ttl"
  "./usr/share/applications/qz-zuz-evur.desktop"
  "./usr/share/icons/hicolor/scalable/apps/qz-zuz-evur.svg"
  "./usr/share/doc/qz-zuz-evur/README.md"
  "./usr/share/doc/qz-zuz-evur/copyright"
  "./usr/share/doc/qz-zuz-evur/changelog.gz"
  "./usr/share/man/man1/qz-render.1.gz"
  "./usr/share/man/man1/qz-zuz-evur.1.gz"
  "./usr/share/vst3/presets/Quorvel Audio/QZ Zuz Evur/Mix Bus Glue.vstpreset"
  "./usr/share/vst3/presets/Quorvel Audio/QZ Zuz Evur/Level-Matched Firm.vstpreset"
  "./usr/lib/lv2/QZ Zuz Evur.lv2/preset-mix-bus-glue.ttl"
)
for f in "${expected[@]}"; do
  grep -qxF "$f" "$tmp/files" || fail "the package lacks $f"
done

echo "== lintian"
# Root is how CI runs; lintian only warns about that.
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v "running with root privileges" | tee "$tmp/lintian"
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "lintian reports errors"

echo "== unpacked"
dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x failed"
QZ_INSTALLED_VST3="$tmp/root/usr/lib/vst3/QZ Zuz Evur.vst3" \
  "$qz_tests" --gtest_also_run_disabled_tests --gtest_filter='InstalledPackage.*' || fail "the installed VST3 did not load and process"

# The installed renderer renders through the VST3 installed beside it, with no --plugin.
"$tmp/root/usr/bin/qz-render" --demo "$tmp/demo.wav" >/dev/null || fail "installed qz-render --demo failed"
"$tmp/root/usr/bin/qz-render" "$tmp/demo.wav" "$tmp/out.wav" --set threshold=-30 >"$tmp/render.log" 2>&1 \
  || { cat "$tmp/render.log"; fail "installed qz-render could not render"; }
[[ -s "$tmp/out.wav" ]] || fail "installed qz-render wrote nothing"

echo "PACKAGE-TEST PASS"
