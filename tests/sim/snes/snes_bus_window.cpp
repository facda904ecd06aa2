#include "tests/sim/snes/snes_bus_window.h"

namespace sim {

uint32_t snes_reduce(uint32_t address, uint32_t mask)
{
    for (int bit = 31; bit >= 0; --bit) {
        if (!(mask >> bit & 1))
            continue;
        const uint32_t low = address & ((uint32_t(1) << bit) - 1);
        address = (bit == 31 ? 0 : (address >> (bit + 1)) << bit) | low;
    }
    return address;
}

uint32_t snes_mirror(uint32_t address, uint32_t size)
{
    uint32_t base = 0;
    while (size != 0) {
        uint32_t high = 1;
        while (high * 2 != 0 && high * 2 <= size)
            high *= 2;
        if (high == size)
            return base + (address & (size - 1));
        // Not a power of two: the first `high` bytes, then the rest mirrored behind them.
        address &= high * 2 - 1;
        if (address < high)
            return base + address;
        address -= high;
        base += high;
        size -= high;
    }
    return base;
}

} // namespace sim
