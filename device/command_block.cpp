/*
 * The marker is set before the CRC is computed because the CRC over bytes 0..509 includes it.
 */
#include "device/command_block.h"
#include "device/crc16.h"

void frame_command_block(uchar *block)
{
    block[0] = CommandBlock::marker;
    const uint16_t crc = crc16_xmodem(block, CommandBlock::crc_offset);
    block[CommandBlock::crc_offset] = uchar(crc >> 8);
    block[CommandBlock::crc_offset + 1] = uchar(crc);
}
