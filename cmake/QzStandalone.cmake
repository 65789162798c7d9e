# The standalone on Linux: JACK (PipeWire's too) next to ALSA, with the sidechain as inputs 3 and 4.

# Only the device module's own source reads these, so they are set on that one file: a
# target-wide definition would recompile every module of the plug-in. libjack is opened
# when the standalone looks for JACK, so nothing links against it; building needs its headers.
# Four input ports whatever the source client has, so the sidechain can always be connected.
set_source_files_properties("${QZ_JUCE_DIR}/modules/juce_audio_devices/juce_audio_devices.cpp"
    TARGET_DIRECTORY QZZuzEvur
    PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK=1;JUCE_JACK_MIN_INPUT_PORTS=4")

# The standalone asks the device for main and sidechain inputs (2 + 2) and two outputs; the
# player feeds inputs beyond the main bus to the sidechain (cmake/patches/juce-standalone-side-inputs.patch).
target_compile_definitions(QZZuzEvur_Standalone PRIVATE "JucePlugin_PreferredChannelConfigurations={4,2}")
