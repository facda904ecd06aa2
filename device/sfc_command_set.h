#pragma once
// SFC (SNES) cartridge commands: command blocks with system byte 0x0F over the file channel.
// Addresses are 24-bit SNES bus addresses (bank in bits 16 to 23).
//
// Reads return the number of bytes they delivered into the caller's buffer (the rest of it is left
// as it was), so a caller can tell a failed or short read from a good one.

#include <QtGlobal>

// Sends the information command (0x01), reads the device information block and sets
// sfc_firmware_version from its label (0 when it is no SFC firmware label).
void sfc_read_device_info();

// Reads `length` bytes of the cartridge bus at `address`. Whole kilobytes at whole kilobytes come in
// bulk from DUMP.ROM; anything else comes as answers to bus-read commands, 2 KiB at a time.
int sfc_read(int address, uchar *buffer, int length);

// One byte of the cartridge bus; 0 when the answer cannot be read.
uchar sfc_read_byte(int address);

// Register write of the low 8 bits of `value` at `address`. True when the command was written.
bool sfc_write_byte(int address, int value);

// Save RAM: reads in answers of at most 2 KiB, writes in blocks of at most 498 bytes. Both return the
// bytes moved; a write stops at the first block that could not be written.
int sfc_read_sram(int address, uchar *buffer, int length);
int sfc_write_sram(int address, const uchar *data, int length);

// Version number of the SFC application firmware named by a device label of `size` bytes
// ("SFC_L072_FW", "SFC_PCB02_FW" or "GEN_PCB02_FW" followed by decimal digits); 0 for any other label.
int sfc_firmware_version_of_label(const uchar *label, int size);
