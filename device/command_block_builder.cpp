/*
 * Field writers for 512-byte command blocks, and the single CMD.CMD write that sends a run of
 * blocks.
 */
#include "device/command_block_builder.h"
#include "device/file_channel.h"

#include <cstring>

void start_command_block(uchar *block, uchar system, uchar command)
{
    std::memset(block, 0, CommandBlock::size);
    put_command(block, system, command);
}

void put_command(uchar *block, uchar system, uchar command)
{
    block[CommandBlock::system_offset] = system;
    block[CommandBlock::command_offset] = command;
}

void put_field16(uchar *at, int value)
{
    at[0] = uchar(value);
    at[1] = uchar(value >> 8);
}

void put_field24(uchar *at, int value)
{
    put_field16(at, value);
    at[2] = uchar(value >> 16);
}

void put_field32(uchar *at, unsigned value)
{
    // Low half first, each half little-endian, so 0x12345678 is stored as 78 56 34 12.
    put_field16(at, int(value & 0xFFFF));
    put_field16(at + 2, int(value >> 16));
}

bool send_command_blocks(uchar *blocks, int count)
{
    const int length = count * CommandBlock::size;
    // A zero count sends nothing and returns false; a short write also returns false.
    return count > 0 && write_command_file(blocks, length) == length;
}
