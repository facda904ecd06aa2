#pragma once
// The page CRCs a bootloader reports, computed bit by bit so that they share nothing with the client.

#include <cstddef>
#include <cstdint>

namespace sim {

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t crc16_xmodem(const uint8_t *data, size_t length);

// The reflected CRC-32 of zlib: polynomial 0xEDB88320, initial and final XOR all ones.
uint32_t crc32_reflected(const uint8_t *data, size_t length);

} // namespace sim
