# Embeds the firmware images and CRC tables supplied in ZURAZI_FIRMWARE_DIR into a generated source,
# ${ZURAZI_FIRMWARE_SOURCE}. Without a folder the source carries no image: the client then has no
# firmware to write. File names and sizes are listed in README.md ("Firmware data").

set(ZURAZI_FIRMWARE_DIR "" CACHE PATH
  "Folder holding the reader firmware images and CRC tables (empty: the client carries no firmware)")

# Our own default; real readers need the value of their application firmware (boot_marker.bin).
set(_zfw_default_boot_marker "0x5a, 0x52, 0x42, 0x4c")

# file|size in bytes|element type|array name
set(_zfw_sfc_files
  "sfc_v2_firmware.bin|21504|uchar|sfc_v2_firmware"
  "sfc_v2_crc16_table.bin|44|quint16|sfc_v2_crc16_table"
  "sfc_v2_crc32_table.bin|88|quint32|sfc_v2_crc32_table"
  "sfc_l072_firmware.bin|21504|uchar|sfc_l072_firmware"
  "sfc_l072_crc32_table.bin|88|quint32|sfc_l072_crc32_table")
set(_zfw_n64_files
  "n64_v2_firmware.bin|27648|uchar|n64_v2_firmware"
  "n64_v2_crc32_table.bin|112|quint32|n64_v2_crc32_table")
set(_zfw_nes_files
  "nes_v2_firmware.bin|37888|uchar|nes_v2_firmware"
  "nes_v2_crc_table_a.bin|152|uchar|nes_v2_crc_table_a"
  "nes_v2_crc_table_b.bin|80|uchar|nes_v2_crc_table_b")

# Reads one supplied file, checks its size and appends its definition to ${out}.
function(_zfw_embed out entry)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file)
  list(GET fields 1 size)
  list(GET fields 2 type)
  list(GET fields 3 name)
  set(path "${ZURAZI_FIRMWARE_DIR}/${file}")
  file(SIZE "${path}" actual)
  if(NOT actual EQUAL size)
    message(FATAL_ERROR "Firmware file ${path} holds ${actual} bytes; ${size} expected.")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  file(READ "${path}" hex HEX)
  # Tables are stored little-endian; each entry becomes one literal.
  if(type STREQUAL "quint16")
    set(h "[0-9a-f][0-9a-f]")
    string(REGEX REPLACE "(${h})(${h})" "0x\\2\\1," values "${hex}")
    math(EXPR count "${size} / 2")
  elseif(type STREQUAL "quint32")
    set(h "[0-9a-f][0-9a-f]")
    string(REGEX REPLACE "(${h})(${h})(${h})(${h})" "0x\\4\\3\\2\\1," values "${hex}")
    math(EXPR count "${size} / 4")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," values "${hex}")
    set(count ${size})
  endif()
  string(REPEAT "0x[0-9a-f]+," 16 row)  # CMake's regular expressions have no {n}
  string(REGEX REPLACE "(${row})" "\\1\n    " values "${values}")
  string(REGEX REPLACE "\n    $" "" values "${values}")
  set(${out} "${${out}}const ${type} ${name}[${count}] = {\n    ${values}\n};\n\n" PARENT_SCOPE)
endfunction()

# A group is all there or not at all; a partial group is a mistake in the folder.
function(_zfw_group out present group_name)
  set(found 0)
  set(missing "")
  foreach(entry ${ARGN})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 file)
    if(EXISTS "${ZURAZI_FIRMWARE_DIR}/${file}")
      math(EXPR found "${found} + 1")
    else()
      list(APPEND missing ${file})
    endif()
  endforeach()
  list(LENGTH ARGN total)
  if(found EQUAL 0)
    set(${present} 0 PARENT_SCOPE)
    return()
  endif()
  if(NOT found EQUAL total)
    string(REPLACE ";" ", " missing "${missing}")
    message(FATAL_ERROR "Firmware folder ${ZURAZI_FIRMWARE_DIR}: ${group_name} files missing: ${missing}")
  endif()
  set(text "${${out}}")
  foreach(entry ${ARGN})
    _zfw_embed(text "${entry}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
  set(${present} 1 PARENT_SCOPE)
endfunction()

set(_zfw_marker "${_zfw_default_boot_marker}")
set(_zfw_arrays "")
if(ZURAZI_FIRMWARE_DIR)
  if(NOT IS_DIRECTORY "${ZURAZI_FIRMWARE_DIR}")
    message(FATAL_ERROR "ZURAZI_FIRMWARE_DIR ${ZURAZI_FIRMWARE_DIR} is not a folder.")
  endif()
  _zfw_group(_zfw_arrays _zfw_has_sfc "SFC" ${_zfw_sfc_files})
  if(NOT _zfw_has_sfc)
    message(FATAL_ERROR "Firmware folder ${ZURAZI_FIRMWARE_DIR} holds none of the SFC files.")
  endif()
  _zfw_group(_zfw_arrays _zfw_has_n64 "N64" ${_zfw_n64_files})
  _zfw_group(_zfw_arrays _zfw_has_nes "NES" ${_zfw_nes_files})
  set(_zfw_marker_path "${ZURAZI_FIRMWARE_DIR}/boot_marker.bin")
  if(EXISTS "${_zfw_marker_path}")
    set(_zfw_marker_text "")
    _zfw_embed(_zfw_marker_text "boot_marker.bin|4|uchar|unused")
    string(REGEX MATCHALL "0x[0-9a-f][0-9a-f]" _zfw_marker_bytes "${_zfw_marker_text}")
    string(REPLACE ";" ", " _zfw_marker "${_zfw_marker_bytes}")
  else()
    message(WARNING "Firmware folder ${ZURAZI_FIRMWARE_DIR} has no boot_marker.bin: a reader running its "
      "application firmware will not restart into its bootloader over USB HID.")
  endif()
endif()

set(ZURAZI_FIRMWARE_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/firmware_built_in.cpp")
if(_zfw_arrays)
  macro(_zfw_ref var name present)
    if(${present})
      set(${var} "${name}")
    else()
      set(${var} "nullptr")
    endif()
  endmacro()
  _zfw_ref(_r_n64_fw n64_v2_firmware _zfw_has_n64)
  _zfw_ref(_r_n64_crc n64_v2_crc32_table _zfw_has_n64)
  _zfw_ref(_r_nes_fw nes_v2_firmware _zfw_has_nes)
  _zfw_ref(_r_nes_a nes_v2_crc_table_a _zfw_has_nes)
  _zfw_ref(_r_nes_b nes_v2_crc_table_b _zfw_has_nes)
  set(_zfw_body "namespace {

${_zfw_arrays}const FirmwareSet built_in = {
    sfc_v2_firmware, sfc_v2_crc16_table, sfc_v2_crc32_table,
    sfc_l072_firmware, sfc_l072_crc32_table,
    ${_r_n64_fw}, ${_r_n64_crc},
    ${_r_nes_fw}, ${_r_nes_a}, ${_r_nes_b},
};

} // namespace

const FirmwareSet *built_in_firmware_set()
{
    return &built_in;
}
")
else()
  set(_zfw_body "// Built without a firmware folder: no image, so no device is offered an update.
const FirmwareSet *built_in_firmware_set()
{
    return nullptr;
}
")
endif()

file(CONFIGURE OUTPUT "${ZURAZI_FIRMWARE_SOURCE}" CONTENT "// Generated by device/firmware_data.cmake; do not edit.
#include \"device/boot_marker.h\"
#include \"device/firmware_data.h\"

const uchar boot_marker[boot_marker_size] = { ${_zfw_marker} };

${_zfw_body}" @ONLY)
