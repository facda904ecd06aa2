#pragma once
// NES cartridge boards as data: the iNES mapper number, the mapper chip that banks PRG and CHR,
// whether PRG and CHR are flash chips, and the chip's registers at power-on.

#include "tests/sim/nes/nes_mapper.h"

#include <cstdint>
#include <vector>

namespace sim {

struct NesBoard {
    const char *name;
    int mapper;  // iNES mapper number
    NesChip chip;
    bool flash;  // PRG and CHR are flash chips (unlock 0x5555/0x2AAA and 0x0555/0x02AA)
    std::vector<uint8_t> power_on;  // the chip's registers, in NesMapper's order
};

enum class NesBoardType {
    Nrom,   // mapper 0
    Mmc1,   // mapper 1
    Mmc3,   // mapper 4
    Gxrom,  // mapper 66
    Flash,  // mapper 0: NROM wiring with 32 KiB PRG flash and 8 KiB CHR flash
};

const NesBoard &nes_board(NesBoardType type);

} // namespace sim
