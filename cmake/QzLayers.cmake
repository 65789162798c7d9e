# The family's code in layers, each an object library that sees only what it may use:
#   family/dsp     JUCE's core and audio basics, and nothing of ours but itself;
#   family/state   JUCE, and nothing of ours but itself;
#   family/ui      JUCE, the state, and of the DSP only the feeds its stages publish;
#   plugin/        everything (it is compiled in the shared code itself).
# A layer compiles against a folder of links to what it may include, not against the source
# tree, so a wrong include fails to build. The layers take the shared code's definitions and
# flags and go into it as objects: JUCE is still compiled once, in the shared code.
set(QZ_LAYER_VIEWS "${CMAKE_BINARY_DIR}/layers")

# Makes ${QZ_LAYER_VIEWS}/NAME: a link for each ENTRY, a folder or file given by its path from
# ROOT, at the same path.
function(qz_layer_view name root)
    set(view "${QZ_LAYER_VIEWS}/${name}")
    file(REMOVE_RECURSE "${view}")
    foreach(entry ${ARGN})
        get_filename_component(parent "${view}/${entry}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${root}/${entry}" "${view}/${entry}" SYMBOLIC)
    endforeach()
endfunction()

qz_layer_view(dsp "${CMAKE_SOURCE_DIR}" family/dsp)
qz_layer_view(dsp-juce "${QZ_JUCE_DIR}/modules" juce_core juce_audio_basics)
qz_layer_view(state "${CMAKE_SOURCE_DIR}" family/state)
qz_layer_view(ui "${CMAKE_SOURCE_DIR}" family/ui family/state family/dsp/IoFeed.h family/dsp/CompressorFeed.h)

# qz_layer(TARGET FOLDER VIEW JUCE_VIEW): the sources of FOLDER as an object library.
function(qz_layer target folder view juceView)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PRIVATE "${QZ_LAYER_VIEWS}/${view}" "${juceView}")
    target_compile_definitions(${target} PRIVATE
        $<TARGET_GENEX_EVAL:QZZuzEvur,$<TARGET_PROPERTY:QZZuzEvur,COMPILE_DEFINITIONS>>)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    if(QZ_LTO)
        target_link_libraries(${target} PRIVATE juce::juce_recommended_lto_flags)
    elseif(QZ_PRODUCT_LTO AND folder STREQUAL "family/dsp")
        target_compile_options(${target} PRIVATE -flto -ffat-lto-objects)
    endif()
    target_link_libraries(QZZuzEvur PRIVATE ${target})
endfunction()

qz_layer(qz_family_dsp family/dsp dsp "${QZ_LAYER_VIEWS}/dsp-juce")
qz_layer(qz_family_state family/state state "${QZ_JUCE_DIR}/modules")
qz_layer(qz_family_ui family/ui ui "${QZ_JUCE_DIR}/modules")
# The UI kit's built-in face (cmake/QzStandInFace.cmake), bytes only.
target_sources(qz_family_ui PRIVATE "${QZ_STAND_IN_FACE_SOURCE}")
set_source_files_properties("${QZ_STAND_IN_FACE_SOURCE}" TARGET_DIRECTORY qz_family_ui PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

# JUCE's headers parsed once more (cmake/QzPrecompiledHeaders.cmake), for the state and the UI
# kit; the shared code's own header cannot serve them, as they go into it. The DSP layer includes
# too little of JUCE for one to pay.
qz_precompile_juce(qz_family_state)
target_precompile_headers(qz_family_ui REUSE_FROM qz_family_state)

# Probes of the layers' walls, built by the tests (tests/layers): a source in a layer's view that
# includes one header, compiled as that layer compiles its own sources.
function(qz_layer_probe name view juceView header)
    set(source "${CMAKE_BINARY_DIR}/layer-probes/${name}.cpp")
    file(WRITE "${source}.new" "#include ${header}\n")
    file(COPY_FILE "${source}.new" "${source}" ONLY_IF_DIFFERENT)
    add_library(${name} OBJECT EXCLUDE_FROM_ALL "${source}")
    target_include_directories(${name} PRIVATE "${QZ_LAYER_VIEWS}/${view}" "${juceView}")
    target_compile_definitions(${name} PRIVATE
        $<TARGET_GENEX_EVAL:QZZuzEvur,$<TARGET_PROPERTY:QZZuzEvur,COMPILE_DEFINITIONS>>)
    target_link_libraries(${name} PRIVATE juce::juce_recommended_config_flags)
endfunction()
