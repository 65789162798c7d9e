#!/usr/bin/env bash
# Sets everything up, builds the plug-in, installs it for this user and renders the
# built-in demo mix through the installed VST3, printing the level summary.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$QZ_ROOT/tools/setup.sh" run
[[ -z ${QZ_SETUP_DRY_RUN:-} ]] || exit 0
# The tests and benchmarks need packages that only tools/test.sh installs: a build folder this
# command configures first leaves them out (one tools/test.sh configured keeps them).
[[ -f "$QZ_BUILD/CMakeCache.txt" ]] || export QZ_CMAKE_ARGS="-DQZ_BUILD_TESTS=OFF ${QZ_CMAKE_ARGS:-}"
bash "$QZ_ROOT/tools/build.sh" --target QZZuzEvur_VST3 QZZuzEvur_LV2 QZZuzEvur_Standalone qz-render qz_presets

artefacts="$QZ_BUILD/QZZuzEvur_artefacts/Release"
install_bundle() {
  local from=$1 into=$2
  mkdir -p "$into"
  rm -rf "$into/$(basename "$from").new"
  cp -R "$from" "$into/$(basename "$from").new"
  rm -rf "${into:?}/$(basename "$from")"
  mv "$into/$(basename "$from").new" "$into/$(basename "$from")"
}
install_bundle "$artefacts/VST3/QZ Zuz Evur.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/QZ Zuz Evur.lv2" "$HOME/.lv2"
# Where Linux hosts look for a user's VST3 presets; the LV2 ones are inside the bundle.
presets_into="$HOME/.vst3/presets/Quorvel Audio/QZ Zuz Evur"
mkdir -p "$presets_into"
cp "$QZ_BUILD/presets/vst3/"*.vstpreset "$presets_into/"
say "installed into ~/.vst3 and ~/.lv2, factory presets into $presets_into"

demo_in="$QZ_BUILD/demo-mix.wav"
demo_out="$QZ_BUILD/demo-mix-compressed.wav"
"$QZ_BUILD/qz-render" --demo "$demo_in"
say "rendering the demo mix through ~/.vst3/QZ Zuz Evur.vst3"
"$QZ_BUILD/qz-render" --plugin "$HOME/.vst3/QZ Zuz Evur.vst3" \
  --set threshold=-20 --set ratio=4 --set attack=10 --set autorelease=1 --set mix=100 \
  "$demo_in" "$demo_out"
say "wrote $demo_out"
