# qz_core: the product's code plus JUCE, compiled once with VST3 hosting and
# audio formats, shared by the tests, the renderer and the benchmarks.
add_library(qz_core STATIC ${QZ_PRODUCT_SOURCES})
target_include_directories(qz_core PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(qz_core PUBLIC
    ${QZ_JUCE_DEFINITIONS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_LADSPA=0)
target_link_libraries(qz_core
    PRIVATE ${QZ_JUCE_MODULES} juce::juce_audio_formats
    PUBLIC juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
# JUCE modules are interface targets that add their sources to whoever links
# them; link them privately and hand their include paths and definitions on.
target_include_directories(qz_core INTERFACE
    $<TARGET_PROPERTY:qz_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(qz_core INTERFACE
    $<TARGET_PROPERTY:qz_core,COMPILE_DEFINITIONS>)
