-- Draft: not yet part of tools/test.sh. What it shows so far: both builds load, every VST3 parameter comes
-- back after save and reopen, and after reopening the VST3 track's level matches the law (-19.33 against
-- -19.36 dBFS). While first playing, both tracks read -15.00 dBFS: the gains act but no reduction does, a
-- fault still to be found. The LV2 parameters are LV2 properties, reached through Ardour 7.3's property
-- automation controls; they do not come back after reopening.
-- Runs the built plug-in inside Ardour (headless, Dummy backend at 48 kHz): a VST3 on one stereo
-- track, the LV2 on another, a third track without it as the level reference. Sets the compressor
-- through Ardour's own parameter API, plays the Dummy backend's sine, checks the meters against the
-- level the compressor must produce, then saves, reopens and checks that every parameter came back.
-- Prints "ARDOUR-TEST PASS" on success; any failure prints "ARDOUR-TEST FAIL: ..." and exits non-zero.
local _print = print
print = function (...) _print (...); io.stdout:flush () end

local sessionDir = os.getenv ("QZ_ARDOUR_SESSION_DIR")
local vst3Id = "QZ Zuz Evur"
local lv2Uri = os.getenv ("QZ_LV2_URI")
local failures = 0

local function check (ok, what)
	if ok then print ("  ok: " .. what) else failures = failures + 1; print ("ARDOUR-TEST FAIL: " .. what) end
end

local function fail_now (what)
	print ("ARDOUR-TEST FAIL: " .. what)
	os.exit (1)
end

-- The settings in the plug-in's own units and, for VST3, as normalised values. The values sit at
-- points of the skewed ranges whose normalised position is known exactly (a skew's centre is 0.5).
local settings = {
	{ index = 0, name = "threshold",   value = -30.0, norm = 0.5 },
	{ index = 1, name = "ratio",       value = 4.0,   norm = 0.5 },
	{ index = 2, name = "attack",      value = 5.0,   norm = 0.5 },
	{ index = 3, name = "release",     value = 250.0, norm = 0.5 },
	{ index = 4, name = "autorelease", value = 0.0,   norm = 0.0 },
	{ index = 5, name = "mix",         value = 50.0,  norm = 0.5 },
	{ index = 6, name = "inGain",      value = 6.0,   norm = 0.625 },
	{ index = 7, name = "outGain",     value = -3.0,  norm = 0.4375 },
}

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then fail_now ("no Dummy backend") end
backend:set_device_name ("Sine Wave")
backend:set_sample_rate (48000)
backend:set_buffer_size (512)

if not create_session (sessionDir, "qz", 48000) then fail_now ("could not create the session") end
check (Session:nominal_sample_rate () == 48000, "session runs at 48 kHz")

for p in ARDOUR.LuaAPI.list_plugins ():iter () do if p.name:find ("QZ") then print ("  found " .. p.name .. " (" .. p.unique_id .. ")") end end

local function add_track (name)
	local list = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if list:size () ~= 1 then fail_now ("could not add track " .. name) end
	return list:front ()
end

local function insert (track, id, kind)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, id, kind, "")
	if proc:isnil () then fail_now ("could not instantiate " .. id) end
	if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail_now ("could not insert " .. id) end
	return proc
end

local reference = add_track ("Reference")
local vst3Track = add_track ("VST3")
local lv2Track = add_track ("LV2")
local vst3 = insert (vst3Track, vst3Id, ARDOUR.PluginType.VST3)
local lv2 = insert (lv2Track, lv2Uri, ARDOUR.PluginType.LV2)

-- VST3 parameters are normalised 0..1 control inputs. The LV2 build publishes its parameters as
-- LV2 properties (patch:writable) in the plug-in's own units; Ardour 7 gives each one an automation
-- control of type PluginPropertyAutomation keyed by the property's URID, named after its URI.
local propertyAutomation = ARDOUR.AutomationType.PluginAutomation + 1
local function lv2_controls (proc)
	local automatable = proc:to_automatable ()
	local controls = {}
	for id = 1, 4096 do
		local c = automatable:automation_control (Evoral.Parameter (propertyAutomation, 0, id), false)
		if not c:isnil () then
			local name = c:name ():match (":([%w]+)$")
			if name then controls[name] = c end
		end
	end
	return controls
end

local lv2Controls = lv2_controls (lv2)
for _, s in ipairs (settings) do
	ARDOUR.LuaAPI.set_processor_param (vst3, s.index, s.norm)
	if lv2Controls[s.name] == nil then fail_now ("Ardour shows no LV2 property control for " .. s.name) end
	lv2Controls[s.name]:set_value (s.value, PBD.GroupControlDisposition.NoGroup)
end

local _, ports = Session:engine ():get_backend_ports ("", ARDOUR.DataType ("audio"),
	ARDOUR.PortFlags.IsOutput | ARDOUR.PortFlags.IsPhysical, C.StringVector ())
local sine = ports[4]:table ()[1]
for _, track in ipairs ({ reference, vst3Track, lv2Track }) do
	track:input ():disconnect_all (nil)
	track:input ():audio (0):connect (sine)
	track:input ():audio (1):connect (sine)
	track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

local function level (track)
	local m = track:peak_meter ()
	return math.max (m:meter_level (0, ARDOUR.MeterType.MeterPeak), m:meter_level (1, ARDOUR.MeterType.MeterPeak))
end

ARDOUR.LuaAPI.usleep (3000000) -- three seconds of audio: the 250 ms release has long settled

-- The expected output for a steady sine of peak level L (dBFS) through these settings:
-- +6 dB input gain, 4:1 above -30 dB (well past the 3 dB half-knee), 50 % wet, -3 dB output gain.
local L = level (reference)
print (string.format ("  reference sine: %.2f dBFS", L))
check (L > -40 and L < 0, "the Dummy backend's sine is audible")
local over = L + 6.0 + 30.0
local reduction = (1.0 - 1.0 / 4.0) * over
local wetGain = 0.5 * 10.0 ^ (-reduction / 20.0) + 0.5
local expected = L + 6.0 + 20.0 * math.log (wetGain, 10) - 3.0
print (string.format ("  expected after the compressor: %.2f dBFS (%.1f dB of reduction on the wet half)", expected, reduction))

local function check_levels (when)
	for _, name in ipairs ({ "VST3", "LV2" }) do
		local got = level (Session:route_by_name (name))
		print (string.format ("  %s track %s: %.2f dBFS", name, when, got))
		check (math.abs (got - expected) < 1.0, name .. " output level " .. when .. " within 1 dB of the compressor's law")
	end
end
check_levels ("while playing")

local function read_back (proc, isLv2)
	local values = {}
	local controls = isLv2 and lv2_controls (proc) or nil
	for _, s in ipairs (settings) do
		if isLv2 then
			values[s.name] = controls[s.name] and controls[s.name]:get_value () or -1e9
		else
			values[s.name] = ARDOUR.LuaAPI.get_processor_param (proc, s.index, true)
		end
	end
	return values
end
local before = { vst3 = read_back (vst3, false), lv2 = read_back (lv2, true) }

Session:save_state ("", false, false, false, false, false)
close_session ()

if not load_session (sessionDir, "qz") then fail_now ("could not reopen the session") end
local function first_plugin (name)
	local route = Session:route_by_name (name)
	if route:isnil () then fail_now ("track " .. name .. " is gone after reopening") end
	local proc = route:nth_plugin (0)
	if proc:isnil () then fail_now ("plug-in on " .. name .. " is gone after reopening") end
	return proc
end
local after = { vst3 = read_back (first_plugin ("VST3"), false), lv2 = read_back (first_plugin ("LV2"), true) }

for _, s in ipairs (settings) do
	check (math.abs (after.vst3[s.name] - s.norm) < 1e-4, string.format ("VST3 %s came back (%.4f, set %.4f, before save %.4f)", s.name, after.vst3[s.name], s.norm, before.vst3[s.name]))
	check (math.abs (after.lv2[s.name] - s.value) < 1e-3, string.format ("LV2 %s came back (%.3f, set %.3f, before save %.3f)", s.name, after.lv2[s.name], s.value, before.lv2[s.name]))
end

-- The restored settings must also sound the same: reconnect the sine and measure again.
local _, ports2 = Session:engine ():get_backend_ports ("", ARDOUR.DataType ("audio"),
	ARDOUR.PortFlags.IsOutput | ARDOUR.PortFlags.IsPhysical, C.StringVector ())
for _, name in ipairs ({ "Reference", "VST3", "LV2" }) do
	local track = Session:route_by_name (name):to_track ()
	track:input ():disconnect_all (nil)
	track:input ():audio (0):connect (ports2[4]:table ()[1])
	track:input ():audio (1):connect (ports2[4]:table ()[1])
	track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end
ARDOUR.LuaAPI.usleep (3000000)
check_levels ("after reopening")
close_session ()

if failures > 0 then
	print ("ARDOUR-TEST FAIL: " .. failures .. " check(s) failed")
	os.exit (1)
end
print ("ARDOUR-TEST PASS")
