#pragma once
// The functions through which the workers reach a game system's cartridge and firmware code. They are
// plain functions (no object argument) copied from the system table entry into a worker; every call is
// synchronous on the caller's thread, and a function that an entry does not provide is a null pointer.
//
// Rules every driver keeps and every worker relies on:
// - An init function opens the device anew and returns the chunk size in bytes; 0 (or less) means the
//   device is not ready ("Device init error."). Nothing else is called before it.
// - The workers move whole chunks: offsets 0, c, 2c, ... below the operation's size, always with the
//   length c that init returned; the last chunk is never shortened, and the workers' buffers are sized
//   to whole chunks so it never passes their end.
// - A chunk read returns the number of bytes it delivered (0 = nothing usable) and leaves the rest of
//   the buffer as it was. A chunk write returns 0 on failure.
// - An entry that offers flashing provides flash_init, flash_write and rom_read; one that offers save
//   writing provides save_init, save_write and save_read (the read-back checks use the read functions).

// It lives in the device layer because the device layer implements some of these functions itself
// (the firmware update's steps), and names their kinds from here.

#include <QtGlobal>

// Cartridge information on the GUI thread; may open the device and print through the console lines.
using InfoFunction = void (*)();

// rom_init, save_init, flash_init: chunk size in bytes, 0 = device not ready.
// update_init: image size in bytes (whole 1 KiB pages), 0 = nothing to update; it opens nothing.
using InitFunction = int (*)();

// rom_read, save_read: fill `length` bytes at `offset`, return the bytes delivered.
// save_write: write `length` bytes at `offset`, 0 = failure.
// flash_write: the flash triple below.
using ChunkFunction = int (*)(int offset, uchar *buffer, int length);

// update_step(offset, 0, kind): 1 for success, 0 for failure; the kinds are UpdateStepKind.
using UpdateStepFunction = int (*)(int offset, int reserved, int kind);

// The flash triple of flash_write(offset, data, length):
//   (0, nullptr, 0)          size of the flash cartridge in bytes, 0 = no usable flash cartridge
//   (0, nullptr, count)      chip erase request (count = bytes read from the ROM file); the result is not
//                            looked at, the worker polls rom_read until the first byte reads 0xFF
//   (offset, nullptr, count) erase the sector at offset (a multiple of flash_sector_size), 0 = failure
//   (offset, data, length)   program length bytes at offset, 0 = failure
constexpr int flash_sector_size = 128 * 1024;

enum UpdateStepKind : int {
    step_check_bootloader = 0, // open the device anew and check that the expected bootloader runs
    step_erase_page = 1,       // erase and verify the 1 KiB page at offset
    step_leave_boot = 2,       // leave boot mode; the result is not looked at
    step_write_page = 1024,    // (any other value) write and verify the 1 KiB page at offset
};

constexpr int update_page_size = 1024;
