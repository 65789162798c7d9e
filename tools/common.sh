# Shared by the project's scripts.
QZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QZ_CACHE=${QZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-build}
QZ_BUILD=${QZ_BUILD:-$QZ_ROOT/build}
export QZ_ROOT QZ_CACHE QZ_BUILD

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }
as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
