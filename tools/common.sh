# Shared by the project's scripts.
QZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QZ_CACHE=${QZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-build}
QZ_BUILD=${QZ_BUILD:-$QZ_ROOT/build}
export QZ_ROOT QZ_CACHE QZ_BUILD

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }
as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# Pinned Debian source packages (Debian 13's archive); tools/setup.sh fetches them into $QZ_CACHE.
JUCE_VERSION=8.0.6+ds-2
VST3SDK_VERSION=3.7.10.14+~4.13.3-4
QZ_JUCE_DIR="$QZ_CACHE/juce-$JUCE_VERSION"
QZ_JUCE_PRISTINE="$QZ_CACHE/juce-$JUCE_VERSION.fetched.tar"
QZ_VALIDATOR="$QZ_CACHE/validator-build/bin/Release/validator"
