/*
 * Table-driven CRC-16/XMODEM; the 256-entry table is built at compile time.
 */
#include "device/crc16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> make_table()
{
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t reg = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = uint16_t((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
        table[i] = reg;
    }
    return table;
}

constexpr std::array<uint16_t, 256> crc16_table = make_table();

} // namespace

uint16_t crc16_xmodem(const uchar *data, int length)
{
    uint16_t reg = 0;
    for (int i = 0; i < length; ++i)
        reg = uint16_t(reg << 8) ^ crc16_table[((reg >> 8) ^ data[i]) & 0xFF];
    return reg;
}
