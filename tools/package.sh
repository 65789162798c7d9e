#!/usr/bin/env bash
# Builds the Debian package: the normal build of what it installs, then CPack's DEB generator.
# The package lands in build/ (qz-zuz-evur_VERSION_ARCH.deb); its path is the last line printed.
# Extra arguments go to `cmake --build`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$QZ_ROOT/tools/setup.sh" run
[[ -z ${QZ_SETUP_DRY_RUN:-} ]] || exit 0
# The tests and benchmarks need packages that only tools/test.sh installs: a build folder this
# command configures first leaves them out (one tools/test.sh configured keeps them).
[[ -f "$QZ_BUILD/CMakeCache.txt" ]] || export QZ_CMAKE_ARGS="-DQZ_BUILD_TESTS=OFF ${QZ_CMAKE_ARGS:-}"
bash "$QZ_ROOT/tools/build.sh" --target QZZuzEvur_VST3 QZZuzEvur_LV2 QZZuzEvur_Standalone qz-render qz_presets "$@"

say "packing with CPack (DEB)"
log="$QZ_BUILD/cpack.log"
(cd "$QZ_BUILD" && cpack -G DEB --config CPackConfig.cmake) >"$log" 2>&1 \
  || { tail -n 40 "$log" >&2; die "cpack failed (log: $log)"; }
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log" | tail -n1)
[[ -f "$deb" ]] || die "cpack reported no package (log: $log)"
echo "$deb"
