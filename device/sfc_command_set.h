#pragma once
// SFC (SNES) cartridge commands: command blocks with system byte 0x0F over the file channel.
// Addresses are 24-bit SNES bus addresses (bank in bits 16 to 23).
//
// Reads return the number of bytes they delivered into the caller's buffer (the rest of it is left
// as it was), so a caller can tell a failed or short read from a good one.

#include <QtGlobal>

#include <optional>

// Sends the information command (0x01) and reads the device information block. When the whole block
// came and its label names an SFC firmware with its number, sets sfc_firmware_version to that number
// and returns true. Anything else (the command not written, a cut block, a bootloader's or another
// system's label) leaves sfc_firmware_version at 0 and returns false: such a reader carries out no
// SFC command, so every later answer would be whatever its answer area held before.
bool sfc_read_device_info();

// Reads `length` bytes of the cartridge bus at `address`. Whole kilobytes at whole kilobytes come in
// bulk from DUMP.ROM; anything else comes as answers to bus-read commands, 2 KiB at a time.
int sfc_read(int address, uchar *buffer, int length);

// One byte of the cartridge bus (0 to 255); -1 when the command cannot be sent or its answer cannot
// be read, so that a lost answer is not taken for a 0 byte.
int sfc_read_byte(int address);

// Register write of the low 8 bits of `value` at `address`. True when the command was written.
bool sfc_write_byte(int address, int value);

// Save RAM: reads in answers of at most 2 KiB, writes in blocks of at most 498 bytes. Both return the
// bytes moved; a write stops at the first block that could not be written.
int sfc_read_sram(int address, uchar *buffer, int length);
int sfc_write_sram(int address, const uchar *data, int length);

// Version number of the SFC application firmware named by a device label of `size` bytes
// ("SFC_L072_FW", "SFC_PCB02_FW" or "GEN_PCB02_FW" followed by decimal digits); none for any other
// label, one of those without a digit behind it included.
std::optional<int> sfc_firmware_version_of_label(const uchar *label, int size);
