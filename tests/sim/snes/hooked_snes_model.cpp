/*
 * Counts bulk reads and hands each number to the hook before the usual DUMP.ROM read.
 */
#include "tests/sim/snes/hooked_snes_model.h"

namespace sim {

size_t HookedSnesModel::bulk_read(uint64_t offset, uint8_t *out, size_t length)
{
    if (on_bulk_read)
        on_bulk_read(reads_++);
    return SnesCartridgeModel::bulk_read(offset, out, length);
}

} // namespace sim
