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

# A tool that links the shared code can parse JUCE's headers from the shared code's own
# precompiled header instead of making one of its own, if it compiles with the options that
# header was made with (position-independent, hidden visibility).
function(qz_reuse_juce_header target)
    target_precompile_headers(${target} REUSE_FROM QZZuzEvur)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_compile_options(${target} PRIVATE -fPIC)   # executables get -fPIE, which the header was not made with
    endif()
endfunction()
