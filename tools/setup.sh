#!/usr/bin/env bash
# Installs what the build needs on Debian 12 and prints nothing but progress.
# Idempotent: a second run installs nothing and fetches nothing.
#
#   tools/setup.sh [run]      what building and running need: packages + JUCE
#   tools/setup.sh test       that, plus what the tests need: their packages + the VST3 validator
#
# Downloads land in $QZ_CACHE (default ~/.cache/quorvel-build), outside the clone,
# so a fresh clone reuses them. With QZ_SETUP_DRY_RUN=1 it only prints the packages it
# would install ("would install: ...") and stops there.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/common.sh
source "$here/common.sh"

role=${1:-run}
[[ $role == run || $role == test ]] || die "usage: tools/setup.sh [run|test]"

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils ccache patch
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
  libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev
  zlib1g-dev libpng-dev libjpeg-dev
  # The renderer measures loudness with libebur128; the editor's face comes from fonts-urw-base35.
  libebur128-dev fonts-urw-base35 fontconfig
  # JACK's headers for the standalone (it opens libjack when JACK is there).
  libjack-jackd2-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # The editor drawn with only DejaVu to be found must look as with the built-in face.
  fonts-dejavu-core
  # lilv reads the LV2 presets back; the X test extension clicks in a hosted plug-in's window.
  lilv-utils liblilv-dev libxtst-dev
  # A JACK server and jack_lsp for the standalone's test.
  jackd2
  # lv2_validate (it runs sordi's sord_validate) and lintian check the LV2 metadata and the package.
  lv2-dev sordi lintian
  # jalv hosts the LV2 on JACK in its test; binutils' nm lists what the binaries export.
  jalv binutils
)
if [[ $role == test ]]; then
  packages+=("${test_packages[@]}")
  # Ardour 7 runs the end-to-end session test (tests/hosted/ardour) through ardour7-lua.
  command -v ardour7-lua >/dev/null 2>&1 || packages+=(ardour)
fi

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [[ -n ${QZ_SETUP_DRY_RUN:-} ]]; then
    echo "would install: ${missing[*]}"
    exit 0
  fi
  if ((${#missing[@]})); then
    say "installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    # jackd2 asks whether to allow real-time priority; the tests run it without.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | as_root debconf-set-selections
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# The Debian archive this machine already trusts, read from its own apt configuration.
archive_uri() {
  local uri=""
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    uri=$(awk '
      /^URIs:/ { u=$2 }
      /^Suites:/ { for (i=2;i<=NF;i++) if ($i=="bookworm") found=u }
      /^$/ { u="" }
      END { print found }' /etc/apt/sources.list.d/*.sources)
  fi
  if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
    uri=$(awk '$1=="deb" && $0 ~ / bookworm / { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [[ -n "$uri" ]] || die "cannot find the Debian archive in this machine's apt configuration"
  echo "$uri"
}

# apt-get source from Debian 13's archive without touching the system's apt state.
# usage: fetch_source PACKAGE VERSION WORKDIR [--download-only]
fetch_source() {
  local pkg=$1 ver=$2 work=$3 extra=${4:-}
  local uri
  uri=$(archive_uri)
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  chmod 755 "$work" "$work/src"
  echo "deb-src $uri trixie main" > "$work/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=-"
              -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
              -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" update -qq >/dev/null 2>&1 || die "could not read the trixie source index from $uri (apt-get update failed)"
  (cd "$work/src" && apt-get "${opts[@]}" source $extra "$pkg=$ver" >"$work/source.log" 2>&1) || {
    if ! apt-cache "${opts[@]}" showsrc "$pkg" 2>/dev/null | grep -q "^Version: $ver\$"; then
      die "Debian's archive no longer offers $pkg $ver. Run 'apt-cache showsrc $pkg' against trixie, pick the new version, update the pin in tools/setup.sh and check the build."
    fi
    [[ -n "$extra" ]] || { cat "$work/source.log" >&2; die "apt-get source $pkg=$ver failed"; }
  }
}

fetch_juce() {
  local dest="$QZ_JUCE_DIR"
  if [[ -f "$dest/.complete" ]]; then return; fi
  say "fetching JUCE $JUCE_VERSION (Debian source package)"
  local work
  work=$(mktemp -d)
  fetch_source juce "$JUCE_VERSION" "$work"
  local tree
  tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'juce-*' | head -n1)
  [[ -n "$tree" ]] || die "apt-get source juce produced no source tree"
  grep -q 'project(JUCE VERSION 8.0.6' "$tree/CMakeLists.txt" || die "fetched JUCE tree is not 8.0.6"
  rm -rf "$tree/debian" "$tree/.pc" "$dest"
  mkdir -p "$QZ_CACHE"
  # The tree as fetched, before our patches: a changed patch is applied to a fresh copy of it.
  tar -C "$(dirname "$tree")" --transform "s|^$(basename "$tree")|juce|" -cf "$QZ_JUCE_PRISTINE" "$(basename "$tree")"
  mv "$tree" "$dest"
  touch "$dest/.complete"
  rm -rf "$work"
}

fetch_vst3sdk() {
  local dest="$QZ_CACHE/vst3sdk-$VST3SDK_VERSION"
  if [[ -f "$dest/.complete" ]]; then return; fi
  say "fetching the VST3 SDK $VST3SDK_VERSION (Debian source package)"
  local work
  work=$(mktemp -d)
  # The .dsc is missing from the archive, but the hash-checked upstream tarballs arrive first.
  fetch_source vst3sdk "$VST3SDK_VERSION" "$work" --download-only
  rm -rf "$dest"; mkdir -p "$dest"
  local part
  for part in base cmake pluginterfaces public-sdk; do
    local tarball
    tarball=$(find "$work/src" -maxdepth 1 -name "vst3sdk_*.orig-$part.tar.gz" | head -n1)
    [[ -n "$tarball" ]] || die "vst3sdk tarball '$part' did not arrive"
    local target=$part
    [[ $part == public-sdk ]] && target=public.sdk
    mkdir -p "$dest/$target"
    tar -xzf "$tarball" -C "$dest/$target" --strip-components=1
  done
  touch "$dest/.complete"
  rm -rf "$work"
}

# Our fixes to the framework. Each applied patch leaves a marker holding the patch's hash. When a
# marker no longer matches (a patch changed or went away), the tree is replaced by a fresh copy of
# the fetched one, or fetched again, and every patch applied anew: a fix is never skipped because
# an older version of it was applied once. A marker from before the hashes (empty) counts as
# matching when the patch it names is exactly what the tree holds.
patch_marker_stale() {
  local marker=$1 name p hash
  name=${marker##*/.applied-}
  p="$QZ_ROOT/cmake/patches/$name.patch"
  [[ -f "$p" ]] || return 0
  hash=$(sha256sum < "$p" | cut -d' ' -f1)
  [[ "$(cat "$marker")" == "$hash" ]] && return 1
  if [[ ! -s "$marker" ]] && patch -p1 -R --dry-run --binary -s -f -d "$QZ_JUCE_DIR" < "$p" >/dev/null 2>&1; then
    echo "$hash" > "$marker"
    return 1
  fi
  return 0
}

refresh_juce() {
  if [[ -f "$QZ_JUCE_PRISTINE" ]]; then
    say "JUCE patches changed: restoring the fetched JUCE tree"
    local tmp
    tmp=$(mktemp -d "$QZ_CACHE/juce-restore.XXXXXX")
    # Fresh modification times, so that the build recompiles whatever the old patches touched.
    tar -C "$tmp" -m -xf "$QZ_JUCE_PRISTINE" || die "cannot unpack $QZ_JUCE_PRISTINE"
    touch "$tmp/juce/.complete"
    rm -rf "$QZ_JUCE_DIR.old"
    [[ -d "$QZ_JUCE_DIR" ]] && mv "$QZ_JUCE_DIR" "$QZ_JUCE_DIR.old"
    mv "$tmp/juce" "$QZ_JUCE_DIR"
    rm -rf "$QZ_JUCE_DIR.old" "$tmp"
  else
    say "JUCE patches changed: fetching JUCE again"
    rm -rf "$QZ_JUCE_DIR"
    fetch_juce
    find "$QZ_JUCE_DIR" -exec touch -c {} +
  fi
}

patch_juce() {
  local p m name
  for m in "$QZ_JUCE_DIR"/.applied-*; do
    [[ -e "$m" ]] || continue
    if patch_marker_stale "$m"; then refresh_juce; break; fi
  done
  for p in "$QZ_ROOT"/cmake/patches/juce-*.patch; do
    [[ -e "$p" ]] || continue
    name=$(basename "$p" .patch)
    [[ -f "$QZ_JUCE_DIR/.applied-$name" ]] && continue
    say "patching JUCE: $name"
    patch -p1 --forward --binary -s -d "$QZ_JUCE_DIR" < "$p" || die "JUCE patch $name does not apply to $QZ_JUCE_DIR"
    sha256sum < "$p" | cut -d' ' -f1 > "$QZ_JUCE_DIR/.applied-$name"
  done
}

build_validator() {
  local sdk="$QZ_CACHE/vst3sdk-$VST3SDK_VERSION"
  local out="$QZ_CACHE/validator-build"
  if [[ -x "$QZ_VALIDATOR" ]]; then return; fi
  say "building Steinberg's VST3 validator"
  cmake -S "$here/../cmake/validator" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVST3_SDK_ROOT="$sdk" >"$out.log" 2>&1 || { tail -n 40 "$out.log" >&2; die "configuring the validator failed"; }
  cmake --build "$out" --target validator -j"$(nproc)" >>"$out.log" 2>&1 || { tail -n 40 "$out.log" >&2; die "building the validator failed"; }
}

install_packages
fetch_juce
patch_juce
if [[ $role == test ]]; then
  fetch_vst3sdk
  build_validator
fi
