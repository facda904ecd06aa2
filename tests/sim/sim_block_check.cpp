/*
 * Checks and sets the framing of 512-byte command blocks, using a CRC-16/XMODEM computed one bit
 * at a time.
 */
#include "tests/sim/sim_block_check.h"

namespace sim {

uint16_t crc16_xmodem_bitwise(const uint8_t *data, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

bool block_is_framed(const uint8_t *block)
{
    const uint16_t crc = crc16_xmodem_bitwise(block, 510);
    return block[0] == 0x5A && block[510] == uint8_t(crc >> 8) && block[511] == uint8_t(crc);
}

void frame_block(uint8_t *block)
{
    block[0] = 0x5A;
    // The CRC is taken after the marker is written, because byte 0 lies inside the checked range
    // 0..509.
    const uint16_t crc = crc16_xmodem_bitwise(block, 510);
    block[510] = uint8_t(crc >> 8);
    block[511] = uint8_t(crc);
}

} // namespace sim
