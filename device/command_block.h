#pragma once
// The 512-byte unit of every command written to CMD.CMD.
//   0        marker 0x5A (set by write_command_file)
//   1        system byte
//   2        command
//   3..11    parameters, little-endian unless a command says otherwise
//   12..509  data
//   510..511 CRC-16/XMODEM of bytes 0..509, high byte first (set by write_command_file)

#include <QtGlobal>

struct CommandBlock {
    static constexpr int size = 512;
    static constexpr uchar marker = 0x5A;
    static constexpr int system_offset = 1;
    static constexpr int command_offset = 2;
    static constexpr int params_offset = 3;
    static constexpr int data_offset = 12;
    static constexpr int data_size = 498;
    static constexpr int crc_offset = 510;

    // System bytes.
    static constexpr uchar system_nes = 0x0E;
    static constexpr uchar system_sfc = 0x0F;
    static constexpr uchar system_device = 0xF0;

    uchar bytes[size];
};

// Device command 0x04 of system byte 0xF0: the device answers with its key at offset 0 of T-DRIVER.DMP.
constexpr uchar device_command_key = 0x04;

// Sets the marker and the CRC of one block in place.
void frame_command_block(uchar *block);
