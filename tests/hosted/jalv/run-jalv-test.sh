#!/usr/bin/env bash
# The built LV2 in Debian's jalv, a plain LV2 host on JACK, headless: a private JACK server on the
# dummy driver, jalv loading the plug-in by URI from this build's bundle alone, its console listing
# the factory presets and loading one, a control set, a tone through it recorded with jack_rec.
# Then bypass both ways: the host's enable port (jalv's console sets control ports), and the
# product's own Bypass restored from a preset (jalv's console cannot set LV2 properties) with the
# enable port left at 1, which JUCE's wrapper used to write back over it at every block. Home and
# config folders are private.
# usage: run-jalv-test.sh LV2_BUNDLE LV2_URI
set -uo pipefail
bundle=$1 uri=$2

fail() { echo "JALV-TEST FAIL: $*"; [[ -f ${tmp:-}/jalv.log ]] && tail -n 30 "$tmp/jalv.log"; exit 1; }
[[ -f "$bundle/manifest.ttl" ]] || fail "no LV2 bundle at $bundle"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qz-jalv-test.XXXXXX")
jack_pid="" jalv_pid="" tone_pid=""
cleanup() {
  exec 3>&- 2>/dev/null
  [[ -n $jalv_pid ]] && kill "$jalv_pid" 2>/dev/null
  [[ -n $tone_pid ]] && kill "$tone_pid" 2>/dev/null
  [[ -n $jack_pid ]] && kill "$jack_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# This build's bundle alone: not a copy the user or the package installed.
mkdir -p "$tmp/lv2"
ln -s "$(cd "$bundle" && pwd)" "$tmp/lv2/qz.lv2"
export LV2_PATH="$tmp/lv2"

# A preset of the test's own: Drum Bus Punch with the product's Bypass on. The state block is
# JUCE's base64 (6 bits a character, least significant first) of the plug-in's XML, where the
# bypass value changes in place.
with_bypass_on() {
  perl -e 'my $tab = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    my ($n, $t) = $ARGV[0] =~ /^(\d+)\.(.*)$/ or die "not a JUCE state string";
    my $bits = join "", map { my $v = index ($tab, $_); join "", map { ($v >> $_) & 1 } 0..5 } split //, $t;
    my $d = pack ("b*", substr ($bits, 0, $n * 8));
    $d =~ s/id="bypass" value="0\.0"/id="bypass" value="1.0"/ or die "no bypass value in the state";
    $bits = unpack ("b*", $d); $bits .= "0" x ((6 - length ($bits) % 6) % 6);
    print length ($d), ".", join "", map { my $c = $_; my $v = 0; $v += substr ($c, $_, 1) << $_ for 0..5; substr ($tab, $v, 1) } $bits =~ /(.{6})/g' "$1"
}
punch_state=$(sed -n 's/.*StateString> "\([^"]*\)".*/\1/p' "$bundle/preset-drum-bus-punch.ttl")
[[ -n $punch_state ]] || fail "no state in the bundle's Drum Bus Punch preset"
bypassed_state=$(with_bypass_on "$punch_state") || fail "cannot make the bypassed state"
mkdir -p "$tmp/lv2/qz-test-presets.lv2"
cat >"$tmp/lv2/qz-test-presets.lv2/manifest.ttl" <<TTL
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<urn:qz-test:punch-bypassed>
	a pset:Preset ;
	lv2:appliesTo <$uri> ;
	rdfs:label "Drum Bus Punch, bypassed" ;
	state:state [ <$uri:StateString> "$bypassed_state" ] .
TTL

# shellcheck source=tests/support/private-jack.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/private-jack.sh"
start_private_jack qz-jalv "$tmp" || { cat "$tmp/jackd.log"; fail "jackd did not start"; }

# jalv's console reads commands from standard input: a pipe this script keeps open.
mkfifo "$tmp/console"
client=qz-jalv
# Line-buffered, so that the log shows each answer as it comes.
stdbuf -oL jalv -n "$client" -x "$uri" <"$tmp/console" >"$tmp/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$tmp/console"
command() { echo "$1" >&3; sleep "${2:-0.5}"; }

for _ in $(seq 200); do
  jack_lsp 2>/dev/null | grep -qxF "$client:audio_out_1" && break
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended early"
  sleep 0.1
done
jack_lsp 2>/dev/null | grep -qxF "$client:audio_out_1" || fail "jalv shows no port $client:audio_out_1"
echo "== jack_lsp"
jack_lsp 2>/dev/null | grep "^$client:"

command presets 1
# (the console puts its prompt, "> ", before the first line of an answer)
presets=$(grep -c "^\(> \)\?$uri:preset-" "$tmp/jalv.log")
grep -q "^\(> \)\?urn:qz-test:punch-bypassed" "$tmp/jalv.log" || fail "jalv does not list the test's own preset"
for name in "Mix Bus Glue" "Drum Bus Punch" "Level-Matched Firm"; do
  grep -q "($name)\|$name" "$tmp/jalv.log" || fail "jalv does not list the preset \"$name\""
done
# As many as the bundle's own preset files, one per row of the factory table.
factory=$(find "$bundle" -maxdepth 1 -name 'preset-*.ttl' | wc -l)
((factory >= 8 && presets == factory)) || fail "jalv lists $presets factory presets, the bundle holds $factory"

# RMS of a 16-bit mono WAV file in dBFS (perl is part of every Debian system).
rms_db() {
  perl -e 'open F, "<", $ARGV[0] or die; binmode F; local $/; my $d = <F>; my $i = index ($d, "data");
           my @s = unpack ("s<*", substr ($d, $i + 8, unpack ("V", substr ($d, $i + 4, 4))));
           my $q = 0; $q += $_ * $_ for @s; printf "%.1f\n", 10 * log ($q / @s / 32768**2 + 1e-12) / log (10)' "$1"
}
record() { sleep 1; jack_rec -f "$tmp/$1.wav" -d 1 -b 16 "$client:audio_out_1" >/dev/null 2>&1 || fail "jack_rec failed"; rms_db "$tmp/$1.wav"; }

# A 440 Hz tone at -6 dBFS peak on both main inputs, 90 ms in every 100.
jack_metro -n qz-tone -f 440 -A 0.5 -D 90 -a 1 -d 1 -b 600 >/dev/null 2>&1 & tone_pid=$!
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q "^qz-tone:" && break; sleep 0.1; done
tone=$(jack_lsp 2>/dev/null | grep "^qz-tone:") || fail "jack_metro did not start"
jack_connect "$tone" "$client:audio_in_1" && jack_connect "$tone" "$client:audio_in_2" || fail "cannot connect the tone"

input=$(jack_rec -f "$tmp/input.wav" -d 1 -b 16 "$tone" >/dev/null 2>&1 && rms_db "$tmp/input.wav")
plain=$(record plain)

# "Drum Bus Punch" (threshold -24 dB, ratio 4:1, +3 dB): far more reduction than the defaults.
command "preset $uri:preset-drum-bus-punch" 1
punched=$(record punched)

command "set enabled 0" 1
host_off=$(record host_off)
command "set enabled 1" 1
host_on=$(record host_on)

# The product's Bypass from a restored state, the host's enable port untouched at 1: it must hold.
command "preset urn:qz-test:punch-bypassed" 1
own_off=$(record own_off)
own_still=$(record own_still)
# The host's switch acts when it changes: off (already bypassed), then on, which turns Bypass off.
command "set enabled 0" 1
command "set enabled 1" 1
own_on=$(record own_on)

echo "== levels (dBFS RMS): tone $input; through the plug-in at defaults $plain, with Drum Bus Punch $punched;"
echo "   host disabled $host_off, enabled again $host_on; Drum Bus Punch with its own Bypass on $own_off,"
echo "   2 s later $own_still; host switched off and on $own_on"
near() { perl -e 'exit !(abs ($ARGV[0] - $ARGV[1]) < $ARGV[2])' -- "$1" "$2" "$3"; }
near "$plain" "$input" 40 && ! near "$plain" "$input" 3 || fail "the defaults do not compress the tone ($input -> $plain dBFS)"
near "$plain" "$punched" 3 && fail "the preset changed little ($plain -> $punched dBFS)"
near "$punched" "$input" 3 && fail "the preset does not compress the tone ($input -> $punched dBFS)"
near "$host_off" "$input" 0.3 || fail "disabling in the host did not bypass ($input -> $host_off dBFS)"
near "$host_on" "$punched" 0.5 || fail "enabling in the host did not bring the preset back ($punched -> $host_on dBFS)"
near "$own_off" "$input" 0.3 || fail "the product's own Bypass did not bypass ($input -> $own_off dBFS)"
near "$own_still" "$input" 0.3 || fail "the product's own Bypass did not hold ($input -> $own_still dBFS)"
near "$own_on" "$punched" 0.5 || fail "switching the host's enable did not end the Bypass ($punched -> $own_on dBFS)"

echo "== jalv console"
cat "$tmp/jalv.log"
echo "JALV-TEST PASS"
