#pragma once
// The page CRCs a bootloader reports, computed bit by bit so that they share nothing with the client.
// The CRC-16 one is the reader's block check, crc16_xmodem_bitwise.

#include <cstddef>
#include <cstdint>

#include "tests/sim/sim_block_check.h"  // crc16_xmodem_bitwise, the CRC-16 of the file-channel bootloader

namespace sim {

// The reflected CRC-32 of zlib: polynomial 0xEDB88320, initial and final XOR all ones.
uint32_t crc32_reflected(const uint8_t *data, size_t length);

} // namespace sim
