#!/usr/bin/env bash
# Debian's LV2 validator on every .ttl file of a bundle: no errors, and no empty e-mail (<>, which
# resolves to the file's own path). lv2_validate splits its arguments at spaces, so the files are
# validated as numbered copies in a temporary folder.
# usage: run-lv2-validate.sh BUNDLE
set -uo pipefail
bundle=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qz-lv2-validate.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

files=() n=0
for f in "$bundle"/*.ttl; do
  [[ -f $f ]] || continue
  n=$((n + 1)); cp "$f" "$tmp/$n.ttl"; files+=("$n.ttl")
  echo "$n.ttl: $(basename "$f")"
  grep -n 'mbox <>' "$f" && { echo "LV2-VALIDATE FAIL: empty e-mail in $(basename "$f")"; exit 1; }
done
((n >= 3)) || { echo "LV2-VALIDATE FAIL: expected manifest.ttl, dsp.ttl and ui.ttl in $bundle"; exit 1; }

cd "$tmp" && lv2_validate "${files[@]}" 2>&1 | tee "$tmp/out"
[[ ${PIPESTATUS[0]} -eq 0 ]] && grep -q "^Found 0 errors" "$tmp/out" || { echo "LV2-VALIDATE FAIL"; exit 1; }
echo "LV2-VALIDATE PASS"
