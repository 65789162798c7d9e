# Every product, test and tool source includes JUCE's big headers; a target parses them once,
# into a precompiled header, instead of once per source. JUCE's own module sources set options
# before including their headers, so they compile without it. (ccache caches these compiles
# with the sloppiness tools/build.sh sets.)
file(GLOB QZ_JUCE_MODULE_SOURCES "${QZ_JUCE_DIR}/modules/*/*.cpp")
set_source_files_properties(${QZ_JUCE_MODULE_SOURCES} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

function(qz_precompile_juce target)
    target_precompile_headers(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:<juce_audio_processors/juce_audio_processors.h$<ANGLE-R>>"
        ${ARGN})
endfunction()
