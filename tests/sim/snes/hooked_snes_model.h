#pragma once
// The reader's SFC firmware with a hook on every DUMP.ROM read, for tests that act in the middle of a
// dump (hold a read while Cancel is pressed).

#include "tests/sim/snes/snes_cartridge_model.h"

#include <functional>

namespace sim {

class HookedSnesModel : public SnesCartridgeModel {
public:
    using SnesCartridgeModel::SnesCartridgeModel;

    // Called before each bulk read with its number, counting from 0; set before the dump starts.
    std::function<void(int)> on_bulk_read;

    size_t bulk_read(uint64_t offset, uint8_t *out, size_t length) override;

private:
    int reads_ = 0;
};

} // namespace sim
