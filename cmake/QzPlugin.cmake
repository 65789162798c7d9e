juce_add_plugin(QZZuzEvur
    PRODUCT_NAME "QZ Zuz Evur"
    COMPANY_NAME "Quorvel Audio"
    COMPANY_WEBSITE "https://quorvel.audio"
    COMPANY_EMAIL ""
    VERSION 1.8.8
    BUNDLE_ID "audio.quorvel.qzzuzevur"
    PLUGIN_MANUFACTURER_CODE Vxmr
    PLUGIN_CODE Bus1
    FORMATS VST3 LV2 Standalone
    VST3_CATEGORIES Fx
    LV2URI "https://quorvel.audio/plugins/qz-zuz-evur"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(QZZuzEvur PRIVATE ${QZ_PLUGIN_SOURCES})
qz_precompile_juce(QZZuzEvur)
target_include_directories(QZZuzEvur PRIVATE "${CMAKE_SOURCE_DIR}")
# The shared code hosts VST3 and LV2 as well: the tests, the renderer and the benchmarks link it
# (qz_core) and load built bundles with it, instead of compiling the product and JUCE again.
target_compile_definitions(QZZuzEvur PUBLIC ${QZ_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_LADSPA=0)
target_link_libraries(QZZuzEvur
    PRIVATE ${QZ_JUCE_MODULES} juce::juce_audio_utils
    PUBLIC juce::juce_recommended_config_flags
    PRIVATE juce::juce_recommended_warning_flags)
if(QZ_LTO)
    target_link_libraries(QZZuzEvur PUBLIC juce::juce_recommended_lto_flags)
endif()

# A Debian patch defines the LV2 URI as the plug-in name; give JUCE the real one.
get_target_property(QZ_LV2URI QZZuzEvur JUCE_LV2URI)
target_compile_definitions(QZZuzEvur_LV2 PRIVATE "JucePlugin_LV2URI=\"${QZ_LV2URI}\"")

# The audio path's code is optimised across its files where the plug-in binaries are linked: the
# processor's block, the IO stage, the compressor stage and its parts become one piece of code.
# The objects carry their ordinary code too, so the tests and tools link them as they are, quickly;
# qz_lto_link() gives a binary the optimised link (the benchmark, to time what ships).
cmake_host_system_information(RESULT QZ_CORES QUERY NUMBER_OF_LOGICAL_CORES)
function(qz_lto_link target)
    if(QZ_PRODUCT_LTO)
        target_link_options(${target} PRIVATE -flto=${QZ_CORES})
    endif()
endfunction()
if(QZ_PRODUCT_LTO)
    set_source_files_properties(${QZ_PLUGIN_SOURCES} PROPERTIES COMPILE_OPTIONS "-flto;-ffat-lto-objects")
endif()
foreach(binary QZZuzEvur_VST3 QZZuzEvur_LV2 QZZuzEvur_Standalone)
    qz_lto_link(${binary})
endforeach()

# Each plug-in binary exports its format's entry points and nothing else: no symbol of ours, of
# JUCE's or of the C++ library's that a host (or another plug-in) could bind to by accident.
target_link_options(QZZuzEvur_VST3 PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports-vst3.map")
target_link_options(QZZuzEvur_LV2 PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports-lv2.map")
set_property(TARGET QZZuzEvur_VST3 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/exports-vst3.map")
set_property(TARGET QZZuzEvur_LV2 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/exports-lv2.map")
