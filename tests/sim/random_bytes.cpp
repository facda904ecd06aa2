/*
 * Deterministic test data: the same size and seed give the same bytes, taken from a xorshift32
 * generator.
 */
#include "tests/sim/random_bytes.h"

namespace sim {

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    // Seed 0 gives state 1.
    uint32_t x = seed * 2654435761u + 1;  // xorshift32 needs a non-zero state
    for (uint8_t &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is the top 8 bits of the state.
        b = uint8_t(x >> 24);
    }
    return out;
}

QByteArray bytes_of(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace sim
