#pragma once
// The reader's own check of a 512-byte command block: marker 0x5A at byte 0 and the CRC-16/XMODEM of
// bytes 0..509 at bytes 510..511, high byte first. Written bit by bit, apart from the client's table.

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t block_size = 512;

uint16_t crc16_xmodem_bitwise(const uint8_t *data, size_t length);

bool block_is_framed(const uint8_t *block);

// Sets marker and CRC, for tests and models that build blocks of their own.
void frame_block(uint8_t *block);

} // namespace sim
