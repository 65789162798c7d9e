-- Runs the built plug-in inside Ardour 7 (headless, Dummy backend at 48 kHz): the VST3 on one stereo
-- track, the LV2 on another, a third track without a plug-in as the level reference. Sets the
-- compressor through Ardour's own parameter API, plays a 1 kHz sine from the Dummy backend, checks
-- the meters against the level the compressor must produce, then saves, closes, reopens and checks
-- that every parameter came back and still sounds the same.
-- Prints "ARDOUR-TEST PASS" on success; any failure prints "ARDOUR-TEST FAIL: ..." and exits non-zero.
--
-- Environment: QZ_ARDOUR_SESSION_DIR (new session folder), QZ_LV2_URI, QZ_PLUGIN_DIR (where the
-- bundles under test were copied: the plug-ins Ardour finds must come from there).
local _print = print
print = function (...) _print (...); io.stdout:flush () end -- a crash must not swallow the log

local sessionDir = os.getenv ("QZ_ARDOUR_SESSION_DIR")
local sessionName = "qz"
local lv2Uri = os.getenv ("QZ_LV2_URI")
local pluginDir = os.getenv ("QZ_PLUGIN_DIR")
local pluginName = "QZ Zuz Evur"
local failures = 0

local function check (ok, what)
	if ok then print ("  ok: " .. what) else failures = failures + 1; print ("ARDOUR-TEST FAIL: " .. what) end
end

local function fail_now (what)
	print ("ARDOUR-TEST FAIL: " .. what)
	os.exit (1)
end

-- The settings in the plug-in's own units and, for VST3, as normalised values; each differs from its
-- default. A skewed range maps value v to ((v - min) / (max - min))^skew, so its centre value sits at
-- 0.5 (attack 5 ms, release 250 ms).
local settings = {
	{ index = 0, id = "threshold",   value = -30.0, norm = 0.5 },
	{ index = 1, id = "ratio",       value = 8.0,   norm = ((8.0 - 1.1) / (20.0 - 1.1)) ^ 0.36978674 },
	{ index = 2, id = "attack",      value = 5.0,   norm = 0.5 },
	{ index = 3, id = "release",     value = 250.0, norm = 0.5 },
	{ index = 4, id = "autorelease", value = 0.0,   norm = 0.0 },
	{ index = 5, id = "mix",         value = 50.0,  norm = 0.5 },
	{ index = 6, id = "inGain",      value = 6.0,   norm = 0.625 },
	{ index = 7, id = "outGain",     value = -3.0,  norm = 0.4375 },
}
local function setting (id) for _, s in ipairs (settings) do if s.id == id then return s.value end end end

-- "Sine Wave" would give every capture port a random frequency, mostly below the detector's fixed
-- 90 Hz high-pass, which then hears the sine far quieter; this device's ports carry fixed
-- third-octave sines at -18 dBFS, one of them at 1 kHz.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then fail_now ("no Dummy backend") end
backend:set_device_name ("Sine Wave 1K, 1/3 Oct")
backend:set_sample_rate (48000)
backend:set_buffer_size (512)

if not create_session (sessionDir, sessionName, 48000) then fail_now ("could not create the session") end
check (Session:nominal_sample_rate () == 48000, "session runs at 48 kHz")

-- Ardour must see exactly the builds under test, not an installed copy.
for _, kind in ipairs ({ "VST3", "LV2" }) do
	local found = 0
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.name == pluginName and p.type == ARDOUR.PluginType[kind] then
			found = found + 1
			-- Ardour records no path for an LV2; LV2_PATH alone (set by the runner) decides where it looks.
			if kind == "VST3" then
				check (p.path:find (pluginDir, 1, true) ~= nil, "VST3 build is the one under test (" .. p.path .. ")")
			end
		end
	end
	if found ~= 1 then fail_now (string.format ("Ardour lists %d %s plug-ins named %s, expected 1", found, kind, pluginName)) end
end

local function sine_1k ()
	local _, ports = Session:engine ():get_backend_ports ("", ARDOUR.DataType ("audio"),
		ARDOUR.PortFlags.IsOutput | ARDOUR.PortFlags.IsPhysical, C.StringVector ())
	for p in ports[4]:iter () do
		if Session:engine ():get_pretty_name_by_name (p) == "Sine 1.00kHz" then return p end
	end
	fail_now ("the Dummy backend offers no 1 kHz sine port")
end

local function listen_to_sine (track)
	local sine = sine_1k ()
	track:input ():disconnect_all (nil)
	track:input ():audio (0):connect (sine)
	track:input ():audio (1):connect (sine)
	track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

local function level (track)
	local m = track:peak_meter ()
	return math.max (m:meter_level (0, ARDOUR.MeterType.MeterPeak), m:meter_level (1, ARDOUR.MeterType.MeterPeak))
end

-- The peak meter falls back from the louder first milliseconds (before the attack has acted) at a
-- few dB a second: wait until every track reads the same twice in a row, a quarter second apart.
local function steady_levels (names)
	local last = {}
	for step = 1, 40 do
		ARDOUR.LuaAPI.usleep (250000)
		local now, stable = {}, step >= 4
		for _, name in ipairs (names) do
			now[name] = level (Session:route_by_name (name))
			if last[name] == nil or math.abs (now[name] - last[name]) > 0.02 then stable = false end
		end
		if stable then return now end
		last = now
	end
	fail_now ("the meters did not settle within 10 s")
end

-- The level the compressor must produce for a steady sine whose sample peak is L dBFS, from its law:
--   over = L + inGain - threshold  (dB above the threshold at the detector, past the 6 dB knee's upper
--                                   half when over > 3)
--   R    = (1 - 1/ratio) * over    (gain reduction of the wet signal, dB)
--   out  = L + inGain + 20*log10 (mix * 10^(-R/20) + (1 - mix)) + outGain
-- Tolerance 0.25 dB: the meter shows the sample peak of a 1 kHz sine at 48 kHz, 48 samples a period
-- (within 0.02 dB of the true peak); between the sine's peaks the detector's 2 ms peak envelope sags
-- a little, leaving the smoothed reduction about 0.15 dB short of the law and the half-wet output
-- about 0.02 dB louder. A missing reduction reads 4.7 dB louder, ratio 4 instead of 8 0.35 dB louder.
local function expected_level (L)
	local over = L + setting ("inGain") - setting ("threshold")
	if over <= 3 then fail_now ("the reference sine is too quiet to drive the compressor past its knee") end
	local reduction = (1.0 - 1.0 / setting ("ratio")) * over
	local mix = setting ("mix") / 100.0
	return L + setting ("inGain") + 20.0 * math.log (mix * 10.0 ^ (-reduction / 20.0) + (1.0 - mix), 10) + setting ("outGain"), reduction
end

local function check_levels (when)
	local levels = steady_levels ({ "Reference", "VST3", "LV2" })
	local L = levels["Reference"]
	check (math.abs (L + 18.0) < 0.1, string.format ("reference track reads the Dummy backend's -18 dBFS sine %s (%.2f dBFS)", when, L))
	local expected, reduction = expected_level (L)
	print (string.format ("  expected after the compressor: %.2f dBFS (%.2f dB of reduction on the wet half)", expected, reduction))
	for _, name in ipairs ({ "VST3", "LV2" }) do
		check (math.abs (levels[name] - expected) < 0.25,
			string.format ("%s track %s reads %.2f dBFS, within 0.25 dB of the compressor's law", name, when, levels[name]))
	end
end

-- The LV2 build publishes its parameters as LV2 properties (patch:writable) in the plug-in's own
-- units. Ardour 7 gives each an automation control of type PluginPropertyAutomation, keyed by the
-- property's URID and named "property-<URI>"; setting one sends the plug-in a patch:Set.
local propertyAutomation = ARDOUR.AutomationType.PluginAutomation + 1
local function lv2_controls (proc)
	local automatable = proc:to_automatable ()
	local controls = {}
	for urid = 1, 4096 do
		local c = automatable:automation_control (Evoral.Parameter (propertyAutomation, 0, urid), false)
		if not c:isnil () then
			local id = c:name ():match ("^property%-" .. lv2Uri:gsub ("%p", "%%%0") .. ":(%w+)$")
			if id then controls[id] = c end
		end
	end
	return controls
end

-- Ardour 7.3 keeps a property control's value only as long as the session is open: it neither saves
-- it nor reads it back from the plug-in, so after reopening every property control reads 0. What the
-- LV2 instance itself holds is in the state it hands Ardour on save (LV2 state interface): Ardour
-- writes it to plugins/<insert id>/<state-dir>/state.ttl as JUCE's base-64 text of the plug-in's
-- XML state block.
local function read_file (path)
	local f = io.open (path, "rb")
	if not f then return nil end
	local text = f:read ("a")
	f:close ()
	return text
end

local function juce_base64_decode (text)
	local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
	local size, body = text:match ("^(%d+)%.(.*)$")
	if not size then return nil end
	size = tonumber (size)
	local digit = {}
	for i = 1, #alphabet do digit[alphabet:byte (i)] = i - 1 end
	-- Six bits a character, least significant bit first.
	local bytes, acc, bits = {}, 0, 0
	for i = 1, #body do
		local v = digit[body:byte (i)]
		if v == nil then return nil end
		acc = acc | (v << bits)
		bits = bits + 6
		while bits >= 8 and #bytes < size do
			bytes[#bytes + 1] = string.char (acc & 0xff)
			acc = acc >> 8
			bits = bits - 8
		end
	end
	return #bytes == size and table.concat (bytes) or nil
end

local function lv2_saved_values (snapshot)
	local session = read_file (sessionDir .. "/" .. snapshot .. ".ardour")
	if not session then fail_now ("no session file for snapshot " .. snapshot) end
	local at, _, insertId = session:find ('<Processor id="(%d+)"[^>]-type="lv2" unique%-id="' .. lv2Uri:gsub ("%p", "%%%0") .. '"')
	if not at then fail_now ("the saved session has no LV2 insert of the plug-in") end
	local stateDir = session:match ('<lv2 [^>]-state%-dir="([^"]+)"', at)
	if not stateDir then fail_now ("the saved LV2 insert names no state folder") end
	local ttl = read_file (string.format ("%s/plugins/%s/%s/state.ttl", sessionDir, insertId, stateDir))
	if not ttl then fail_now ("the LV2 state file is missing") end
	local encoded = ttl:match ('StateString>%s*"([^"]+)"')
	local block = encoded and juce_base64_decode (encoded)
	local xml = block and block:match ("<STATE.-</STATE>")
	if not xml then fail_now ("the LV2 state holds no readable plug-in state") end
	local values = {}
	for id, v in xml:gmatch ('<PARAM id="([^"]+)" value="([^"]+)"') do values[id] = tonumber (v) end
	return values
end

local function check_lv2_state (snapshot, what)
	local values = lv2_saved_values (snapshot)
	for _, s in ipairs (settings) do
		local v = values[s.id]
		check (v ~= nil and math.abs (v - s.value) < 1e-3,
			string.format ("LV2 %s %s (%s, set %g)", s.id, what, tostring (v), s.value))
	end
end

local function check_vst3_params (proc, what)
	for _, s in ipairs (settings) do
		local v = ARDOUR.LuaAPI.get_processor_param (proc, s.index, true)
		check (math.abs (v - s.norm) < 1e-4, string.format ("VST3 %s %s (%.4f, set %.4f)", s.id, what, v, s.norm))
	end
end

local function add_track (name)
	local list = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if list:size () ~= 1 then fail_now ("could not add track " .. name) end
	return list:front ()
end

local function insert (track, id, kind)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, id, kind, "")
	if proc:isnil () then fail_now ("could not instantiate the " .. id .. " plug-in") end
	if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail_now ("could not insert " .. id) end
	return proc
end

-- Everything that holds the first session's objects lives in this function: a handle kept across
-- close_session makes Ardour 7.3 crash in the next load_session.
local function first_session ()
	local reference = add_track ("Reference")
	local vst3Track = add_track ("VST3")
	local lv2Track = add_track ("LV2")
	local vst3 = insert (vst3Track, pluginName, ARDOUR.PluginType.VST3)
	local lv2 = insert (lv2Track, lv2Uri, ARDOUR.PluginType.LV2)

	local controls = lv2_controls (lv2)
	for _, s in ipairs (settings) do
		check (ARDOUR.LuaAPI.set_processor_param (vst3, s.index, s.norm), "VST3 accepts " .. s.id)
		if controls[s.id] == nil then fail_now ("Ardour shows no LV2 property control for " .. s.id) end
		controls[s.id]:set_value (s.value, PBD.GroupControlDisposition.NoGroup)
	end
	check_vst3_params (vst3, "is set")

	for _, track in ipairs ({ reference, vst3Track, lv2Track }) do listen_to_sine (track) end
	check_levels ("while playing")

	Session:save_state ("", false, false, false, false, false)
	-- What the LV2 instance reports on save shows that each patch:Set reached it.
	check_lv2_state (sessionName, "reached the plug-in")
end

first_session ()
collectgarbage ()
collectgarbage ()
close_session ()

if not load_session (sessionDir, sessionName) then fail_now ("could not reopen the session") end

local function second_session ()
	for _, name in ipairs ({ "Reference", "VST3", "LV2" }) do
		local route = Session:route_by_name (name)
		if route:isnil () then fail_now ("track " .. name .. " is gone after reopening") end
		if name ~= "Reference" and route:nth_plugin (0):isnil () then fail_now ("plug-in on " .. name .. " is gone after reopening") end
	end

	check_vst3_params (Session:route_by_name ("VST3"):nth_plugin (0), "came back")

	-- The reopened LV2 instance's own state, saved afresh under a new snapshot name.
	Session:save_state ("reopened", false, false, false, false, false)
	check_lv2_state ("reopened", "came back")

	-- The restored settings must also sound the same.
	for _, name in ipairs ({ "Reference", "VST3", "LV2" }) do listen_to_sine (Session:route_by_name (name):to_track ()) end
	check_levels ("after reopening")
end

second_session ()
collectgarbage ()
close_session ()

if failures > 0 then
	print ("ARDOUR-TEST FAIL: " .. failures .. " check(s) failed")
	os.exit (1)
end
print ("ARDOUR-TEST PASS")
