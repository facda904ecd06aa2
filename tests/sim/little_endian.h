#pragma once
// The little-endian fields the simulated reader and its models read and write: command blocks, HID
// reports, answers, cipher groups. The simulator keeps its own rather than the client's, so that it
// does not take the client's word for the layout it checks.

#include <cstdint>

namespace sim {

inline uint16_t le16(const uint8_t *at)
{
    return uint16_t(at[0] | at[1] << 8);
}

inline uint32_t le24(const uint8_t *at)
{
    return le16(at) | uint32_t(at[2]) << 16;
}

inline uint32_t le32(const uint8_t *at)
{
    return le24(at) | uint32_t(at[3]) << 24;
}

inline void put_le32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

} // namespace sim
