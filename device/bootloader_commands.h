#pragma once
// Bootloader commands (system byte 0xF0 on the file channel, HID reports otherwise) and the switch in
// and out of boot mode. Commands with both forms follow use_hid; addresses are absolute flash
// addresses, of which HID carries only the low 24 bits.

#include <QtGlobal>

// Erases flash at `address`. 1 over HID, else the command-file write's byte count.
int boot_erase_page(unsigned address);

// The CRC of the 1 KiB page at `address` as the bootloader computes it: CRC-32 over HID, CRC-16
// (zero-extended) on the file channel; 0 when no answer came.
unsigned int boot_read_page_crc(unsigned address);

// Writes `count` bytes from `address` upwards: HID reports of 56 bytes, or 256-byte command blocks
// sent in one command file. 1 over HID, else the write's byte count (0 when nothing was sent).
int boot_write_block(unsigned address, const uchar *data, int count);

// Writes `count` bytes as HID reports of 32 bytes each, whatever use_hid says. Only whole 32-byte
// pieces are sent. Returns 1.
int boot_write_block_hid32(unsigned address, const uchar *data, int count);

// Device command 0x0A, always on the file channel. Returns the write's byte count.
int send_device_command_0a();

// Non-zero low byte: restart into the bootloader; zero: leave it. 1 over HID, else the byte count of
// the second command-file write.
int set_boot_mode(int enter);
