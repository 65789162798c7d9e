# A sanitizer build (tools/test-sanitized.sh) compiles only what its tests need: the product's
# sources and the JUCE modules they use, without plug-in formats or hosting, and the tests whose
# faults only a sanitizer sees (damaged state blocks and settings files; the editor and the audio
# thread meeting). The optimisation level comes from the configure call (-O1 with line tables)
# for the product and the tests; JUCE's modules, still checked, are compiled at -O0, which halves
# their compile time (these tests run them for seconds). The framework code these tests do not
# exercise is left unchecked: the bundled HarfBuzz (text shaping, message thread only) always,
# and under AddressSanitizer, whose tests read state blocks and settings files, the graphics and
# GUI modules too.
file(GLOB QZ_JUCE_MODULE_SOURCES_ALL "${QZ_JUCE_DIR}/modules/*/*.cpp")
set_property(SOURCE ${QZ_JUCE_MODULE_SOURCES_ALL} APPEND PROPERTY COMPILE_OPTIONS -O0)
set(QZ_UNCHECKED_JUCE_SOURCES "${QZ_JUCE_DIR}/modules/juce_graphics/juce_graphics_Harfbuzz.cpp")
if(QZ_SANITIZE MATCHES "address")
    file(GLOB QZ_JUCE_GUI_SOURCES
        "${QZ_JUCE_DIR}/modules/juce_graphics/*.cpp"
        "${QZ_JUCE_DIR}/modules/juce_gui_basics/*.cpp"
        "${QZ_JUCE_DIR}/modules/juce_gui_extra/*.cpp")
    list(APPEND QZ_UNCHECKED_JUCE_SOURCES ${QZ_JUCE_GUI_SOURCES})
endif()
set_property(SOURCE ${QZ_UNCHECKED_JUCE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=all)
add_library(qz_core STATIC ${QZ_PRODUCT_SOURCES})
# Instrumenting the JUCE inlines every source pulls in costs 10 to 20 s a source; compiled as one
# batch, that is paid once (16 s for all of them, against 30 s in batches of ten). JUCE's module
# sources stay one object each. With one batch a precompiled header would not pay: it takes 22 s
# to make and saves 4 s.
set_target_properties(qz_core PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
set_property(SOURCE ${QZ_JUCE_MODULE_SOURCES_ALL} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(qz_core PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_definitions(qz_core PUBLIC
    ${QZ_JUCE_DEFINITIONS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_LADSPA=0)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QZ_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(qz_core
    PRIVATE ${QZ_JUCE_MODULES}
    PUBLIC PkgConfig::QZ_IMAGE_LIBS)
# JUCE modules are interface targets that add their sources to whoever links them; link them
# privately and hand their include paths and definitions on.
target_include_directories(qz_core INTERFACE $<TARGET_PROPERTY:qz_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(qz_core INTERFACE $<TARGET_PROPERTY:qz_core,COMPILE_DEFINITIONS>)

find_package(GTest REQUIRED)
find_package(X11 REQUIRED)
add_executable(qz_tests
    tests/support/TestMain.cpp
    tests/support/UiHarness.cpp
    tests/family/state/SavedStateTests.cpp
    tests/family/state/SavedStateFuzzTests.cpp
    tests/family/state/SharedSettingsTests.cpp
    tests/plugin/EditorThreadTests.cpp)
target_link_libraries(qz_tests PRIVATE qz_core GTest::gtest GTest::gmock X11::X11)
set_target_properties(qz_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 10)
target_compile_options(qz_tests PRIVATE -Wno-subobject-linkage)
# These include X11's headers, whose macros (KeyPress, …) break JUCE's headers included after them.
set_property(SOURCE tests/support/TestMain.cpp tests/support/UiHarness.cpp PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(qz_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
set_target_properties(qz_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
