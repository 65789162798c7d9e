# qz_core: what the tests, the renderer, the snapshot tool and the benchmarks link. It is the
# plug-in's own shared code (the product and JUCE, compiled once for everything), with the
# definitions and include paths it was compiled with handed on, so that every user sees the
# same declarations as the code it links.
add_library(qz_core INTERFACE)
# Linked only: the shared code's own optimisation flags stay with it, so a user such as the tests
# may compile itself more lightly while the product code it links stays as it ships.
target_link_libraries(qz_core INTERFACE $<LINK_ONLY:QZZuzEvur>)
target_include_directories(qz_core INTERFACE
    $<TARGET_PROPERTY:QZZuzEvur,INCLUDE_DIRECTORIES>)
target_compile_definitions(qz_core INTERFACE
    $<TARGET_GENEX_EVAL:QZZuzEvur,$<TARGET_PROPERTY:QZZuzEvur,COMPILE_DEFINITIONS>>)
