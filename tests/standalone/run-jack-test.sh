#!/usr/bin/env bash
# The standalone on JACK, headless: a private JACK server on the dummy driver, the standalone on
# the test's X display (tools/test.sh's Xvfb), jack_lsp listing its ports, a tone on the main
# inputs turned down once a louder one is connected to the sidechain ports, and a clean quit on
# SIGINT. Home and config folders are private to the test.
# usage: run-jack-test.sh STANDALONE
set -uo pipefail
app=$1

fail() { echo "JACK-TEST FAIL: $*"; [[ -f ${tmp:-}/app.log ]] && tail -n 20 "$tmp/app.log"; exit 1; }
[[ -n "${DISPLAY:-}" ]] || fail "no X display (tools/test.sh starts Xvfb)"
[[ -x "$app" ]] || fail "no standalone at $app"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qz-jack-test.XXXXXX")
jack_pid="" app_pid="" tone_pids=()
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
  for p in "${tone_pids[@]}"; do kill "$p" 2>/dev/null; done
  [[ -n $jack_pid ]] && kill "$jack_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# shellcheck source=tests/support/private-jack.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/private-jack.sh"
start_private_jack qz-test "$tmp" || { cat "$tmp/jackd.log"; fail "jackd did not start"; }

# The audio device as the user would pick it under Options: JACK, the dummy system client, and
# the input not muted. The standalone keeps these in ~/.config/QZ Zuz Evur.settings (here the
# private home's).
cat >"$XDG_CONFIG_HOME/QZ Zuz Evur.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

"$app" >"$tmp/app.log" 2>&1 &
app_pid=$!

client="QZ Zuz Evur"
wanted=("$client:in_1" "$client:in_2" "$client:in_3" "$client:in_4" "$client:out_1" "$client:out_2")
for _ in $(seq 200); do
  jack_lsp >"$tmp/ports" 2>/dev/null
  missing=0
  for p in "${wanted[@]}"; do grep -qxF "$p" "$tmp/ports" || missing=1; done
  ((missing)) || break
  kill -0 "$app_pid" 2>/dev/null || fail "the standalone ended early"
  sleep 0.1
done
echo "== jack_lsp"
jack_lsp -t 2>/dev/null
for p in "${wanted[@]}"; do grep -qxF "$p" "$tmp/ports" || fail "no JACK port $p"; done

# The main input follows the system capture ports; the sidechain takes any other client's.
jack_lsp -c >"$tmp/connections" 2>/dev/null
grep -A1 -xF "$client:in_1" "$tmp/connections" | grep -qF "system:capture_1" || fail "in_1 is not fed by system:capture_1"

# RMS of a 16-bit mono WAV file in dBFS (perl is part of every Debian system).
rms_db() {
  perl -e 'open F, "<", $ARGV[0] or die; binmode F; local $/; my $d = <F>; my $i = index ($d, "data");
           my @s = unpack ("s<*", substr ($d, $i + 8, unpack ("V", substr ($d, $i + 4, 4))));
           my $q = 0; $q += $_ * $_ for @s; printf "%.1f\n", 10 * log ($q / @s / 32768**2 + 1e-12) / log (10)' "$1"
}
record() { jack_rec -f "$tmp/$1.wav" -d 1 -b 16 "$client:out_1" >/dev/null 2>&1 || fail "jack_rec failed"; rms_db "$tmp/$1.wav"; }

# A 440 Hz tone at -12 dBFS peak on the main inputs, a 1 kHz one at full scale for the sidechain.
jack_metro -n qz-main -f 440 -A 0.25 -D 90 -a 1 -d 1 -b 600 >/dev/null 2>&1 & tone_pids+=($!)
jack_metro -n qz-side -f 1000 -A 1.0 -D 90 -a 1 -d 1 -b 600 >/dev/null 2>&1 & tone_pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q "^qz-side:" && jack_lsp 2>/dev/null | grep -q "^qz-main:" && break; sleep 0.1; done
main_tone=$(jack_lsp 2>/dev/null | grep "^qz-main:") side_tone=$(jack_lsp 2>/dev/null | grep "^qz-side:")
[[ -n $main_tone && -n $side_tone ]] || fail "jack_metro did not start"
jack_connect "$main_tone" "$client:in_1" && jack_connect "$main_tone" "$client:in_2" || fail "cannot connect the main inputs"
sleep 1
alone=$(record alone)
# One sidechain port is enough: every input keeps its channel whatever is connected.
jack_connect "$side_tone" "$client:in_3" || fail "cannot connect to the sidechain port in_3"
sleep 1.5
keyed=$(record keyed)
kill -0 "$app_pid" 2>/dev/null || fail "the standalone ended once the sidechain was connected"
echo "== output level: main tone alone $alone dBFS, with the louder tone on in_3 (sidechain left) $keyed dBFS"
perl -e 'exit !($ARGV[0] > -30)' -- "$alone" || fail "the main input does not come through ($alone dBFS)"
perl -e 'exit !($ARGV[1] < $ARGV[0] - 3)' -- "$alone" "$keyed" || fail "the sidechain does not turn the main input down ($alone -> $keyed dBFS)"
echo "== connections"
jack_lsp -c 2>/dev/null

# Ctrl-C in a terminal: the standalone quits as from its window, and saves its settings first.
kill -INT "$app_pid"
status=""
for _ in $(seq 100); do
  if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; status=$?; break; fi
  sleep 0.1
done
app_pid_was=$app_pid app_pid=""
[[ -n $status ]] || { kill -KILL "$app_pid_was"; fail "the standalone did not quit within 10 s of SIGINT"; }
[[ $status -eq 0 ]] || fail "the standalone quit with status $status"
grep -q 'deviceType="JACK"' "$XDG_CONFIG_HOME/QZ Zuz Evur.settings" || fail "the standalone did not keep its JACK setup"
jack_lsp 2>/dev/null | grep -qF "$client:" && fail "the standalone's ports outlived it"

echo "JACK-TEST PASS"
