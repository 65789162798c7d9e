# The editor's face, built into the binaries: Debian's fonts-urw-base35 (tools/setup.sh installs it)
# ships the Helvetica-metric face the kit was laid out with; its bytes become one source file.
set(QZ_STAND_IN_FACE "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")
if(NOT EXISTS "${QZ_STAND_IN_FACE}")
    message(FATAL_ERROR "${QZ_STAND_IN_FACE} is missing: install Debian's fonts-urw-base35 (tools/setup.sh does)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QZ_STAND_IN_FACE}")

file(READ "${QZ_STAND_IN_FACE}" QZ_FACE_HEX HEX)
string(LENGTH "${QZ_FACE_HEX}" QZ_FACE_HEX_LENGTH)
math(EXPR QZ_FACE_SIZE "${QZ_FACE_HEX_LENGTH} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," QZ_FACE_BYTES "${QZ_FACE_HEX}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" QZ_FACE_BYTES "${QZ_FACE_BYTES}")
set(QZ_STAND_IN_FACE_SOURCE "${CMAKE_BINARY_DIR}/generated/StandInFaceData.cpp")
# Written through configure_file so that an unchanged face leaves the file, and the build, alone.
file(WRITE "${CMAKE_BINARY_DIR}/generated/StandInFaceData.cpp.in"
    "// Generated from ${QZ_STAND_IN_FACE}.\n#include <cstddef>\n"
    "extern const unsigned char qzStandInFaceData[];\nextern const std::size_t qzStandInFaceSize;\n"
    "const unsigned char qzStandInFaceData[] = {\n${QZ_FACE_BYTES}\n};\n"
    "const std::size_t qzStandInFaceSize = ${QZ_FACE_SIZE};\n")
configure_file("${CMAKE_BINARY_DIR}/generated/StandInFaceData.cpp.in" "${QZ_STAND_IN_FACE_SOURCE}" COPYONLY)
list(APPEND QZ_PRODUCT_SOURCES "${QZ_STAND_IN_FACE_SOURCE}")
