# A system-wide install (cmake --install) and CPack's Debian package of it (tools/package.sh).
# Everything goes under /usr, where Linux hosts look for plug-ins: /usr/lib/vst3, /usr/lib/lv2.

set(QZ_PACKAGE_NAME qz-zuz-evur)
# Installing (and so packing) uses what is built; it never starts a build of everything
# (tools/package.sh builds the targets the package needs).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
# Debian requires a maintainer address; the plug-ins' own metadata carries none.
set(QZ_PACKAGE_MAINTAINER "Quorvel Audio <support@quorvel.audio>" CACHE STRING "Maintainer of the Debian package")
get_target_property(QZ_INSTALL_VST3 QZZuzEvur_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(QZ_INSTALL_LV2 QZZuzEvur_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

install(DIRECTORY "${QZ_INSTALL_VST3}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT qz)
install(DIRECTORY "${QZ_INSTALL_LV2}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS COMPONENT qz)
# A command name without spaces; the window and the JACK client keep the product's name.
install(PROGRAMS "$<TARGET_FILE:QZZuzEvur_Standalone>" DESTINATION bin RENAME ${QZ_PACKAGE_NAME} COMPONENT qz)
if(TARGET qz-render)
    install(TARGETS qz-render RUNTIME DESTINATION bin COMPONENT qz)
endif()

# The factory presets where a system-wide install keeps VST3 presets; the LV2 ones are in the bundle.
if(TARGET qz_presets)
    install(DIRECTORY "${CMAKE_BINARY_DIR}/presets/vst3/"
            DESTINATION "share/vst3/presets/Quorvel Audio/QZ Zuz Evur" COMPONENT qz)
endif()
install(FILES packaging/qz-zuz-evur.desktop DESTINATION share/applications COMPONENT qz)
install(FILES packaging/qz-zuz-evur.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT qz)
install(FILES README.md packaging/copyright DESTINATION share/doc/${QZ_PACKAGE_NAME} COMPONENT qz)

# Debian wants the change log and the manual pages compressed, without a time stamp in the gzip header.
set(QZ_PACKAGING_DIR "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${QZ_PACKAGING_DIR}")
string(TIMESTAMP QZ_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
file(WRITE "${QZ_PACKAGING_DIR}/changelog"
"${QZ_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${QZ_PACKAGE_MAINTAINER}  ${QZ_CHANGELOG_DATE}
")
foreach(page changelog:changelog qz-render.1:man qz-zuz-evur.1:man)
    string(REPLACE ":" ";" page "${page}")
    list(GET page 0 name)
    list(GET page 1 from)
    if(from STREQUAL "man")
        set(source "${CMAKE_SOURCE_DIR}/packaging/${name}")
    else()
        set(source "${QZ_PACKAGING_DIR}/${name}")
    endif()
    execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${QZ_PACKAGING_DIR}/${name}.gz" COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endforeach()
install(FILES "${QZ_PACKAGING_DIR}/changelog.gz" DESTINATION share/doc/${QZ_PACKAGE_NAME} COMPONENT qz)
install(FILES "${QZ_PACKAGING_DIR}/qz-render.1.gz" "${QZ_PACKAGING_DIR}/qz-zuz-evur.1.gz"
        DESTINATION share/man/man1 COMPONENT qz)

# Debian's own stripping (as dh_strip does it), for the bundles' libraries too, which CPack's
# stripping leaves alone because they are installed as folders.
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file(GLOB_RECURSE libraries "${root}/lib/*.so")
        file(GLOB programs "${root}/bin/*")
        foreach(f IN LISTS libraries)
            execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded "${f}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
        foreach(f IN LISTS programs)
            execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${f}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]] COMPONENT qz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QZ_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel Audio")
set(CPACK_PACKAGE_CONTACT "${QZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo bus compressor plug-in (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION "A stereo bus compressor for the mix bus: threshold, ratio with a soft knee,
attack, release or automatic release, wet/dry mix, external sidechain with
high-pass and listen, delta, input/output gain, gain match, peak and true-peak
meters and an eight-second history graph. Installs the VST3 and LV2 plug-ins
system-wide, a standalone application for JACK or ALSA, and qz-render, which
renders WAV files through the plug-in offline.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package lands in the build folder (its work files in build/_CPack_Packages); `cpack -B` moves both.
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
# Only what is installed here, as component "qz": install rules from elsewhere (the framework
# has some, which stay inactive in this build today) never slip into the package.
set(CPACK_COMPONENTS_ALL qz)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JACK is opened at run time when the standalone looks for it; the plug-ins never need it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
