#pragma once
// The file channel: command blocks go to CMD.CMD, answers come from offset 0 of T-DRIVER.DMP and
// cartridge data from DUMP.ROM, all on the drive at drive_root. Byte counts are returned; 0 means
// failure and leaves the caller's buffer unchanged.

#include <QtGlobal>

// Answers are read from the device a kilobyte at a time, whatever the caller wants of them.
constexpr int answer_read_size = 1024;

// Frames every whole 512-byte block of `blocks` in place (marker, CRC-16), then replaces CMD.CMD with
// all `length` bytes. Returns the bytes written; 0 when there is no drive, the file cannot be written
// or `length` is negative.
int write_command_file(uchar *blocks, int length);

// Reads `length` bytes of T-DRIVER.DMP at `offset`. Below 1024 bytes one 1024-byte read is made and
// what it delivered, at most `length` bytes, is copied.
int read_driver_file(int offset, uchar *buffer, int length);

// The same on DUMP.ROM; `offset` is the cartridge address.
int read_dump_file(int offset, uchar *buffer, int length);

// One read of `length` bytes at `offset` that bypasses the file cache. Returns the bytes read; 0 when
// `buffer` is null, the path is too long or the file cannot be opened.
int read_file_unbuffered(const wchar_t *path, uchar *buffer, int length, int offset);

// Prints the last system error of the calling thread to standard output as "err %ld: %ls\n".
void print_last_error();
