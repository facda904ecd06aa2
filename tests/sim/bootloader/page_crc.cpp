/*
 * Computes the zlib CRC-32 one bit at a time, shifting right and folding in the reflected
 * polynomial.
 */
#include "tests/sim/bootloader/page_crc.h"

namespace sim {

uint32_t crc32_reflected(const uint8_t *data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

} // namespace sim
