#pragma once
// Filling command blocks: the field writers the command sets share, and one block sent on its own.

#include "device/command_block.h"

// Clears the 512 bytes at `block` and sets the system byte and the command; the writer adds the
// marker and the CRC.
void start_command_block(uchar *block, uchar system, uchar command);
// Sets the system byte and the command and leaves every other byte as it is.
void put_command(uchar *block, uchar system, uchar command);

// Little-endian fields; the bits above the field's width are dropped.
void put_field16(uchar *at, int value);
void put_field24(uchar *at, int value);
void put_field32(uchar *at, unsigned value);

// One write of CMD.CMD with the `count` blocks at `blocks`; true when every byte was written.
bool send_command_blocks(uchar *blocks, int count);

// A command in a block of its own.
struct CommandBlockBuilder : CommandBlock {
    CommandBlockBuilder(uchar system, uchar command) { start_command_block(bytes, system, command); }
    void put16(int at, int value) { put_field16(bytes + at, value); }
    void put24(int at, int value) { put_field24(bytes + at, value); }
    void put32(int at, unsigned value) { put_field32(bytes + at, value); }
    bool send() { return send_command_blocks(bytes, 1); }
};
