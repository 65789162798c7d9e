# The product's own sources: the plug-in's (plugin/), and with the family's layers
# (cmake/QzLayers.cmake) all of them, which the sanitizer builds compile in one library.
file(GLOB QZ_PLUGIN_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/plugin/*.cpp")
file(GLOB QZ_PRODUCT_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/plugin/*.cpp"
    "${CMAKE_SOURCE_DIR}/family/dsp/*.cpp"
    "${CMAKE_SOURCE_DIR}/family/state/*.cpp"
    "${CMAKE_SOURCE_DIR}/family/ui/*.cpp")
include(cmake/QzStandInFace.cmake)

set(QZ_JUCE_DEFINITIONS
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

set(QZ_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_processors)
