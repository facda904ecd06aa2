#include "tests/sim/nes/nes_board.h"

namespace sim {

namespace {

// Power-on values are chosen so that a dump which skips a register write reads other banks, and a
// save read that does not enable the PRG-RAM reads open bus.

const NesBoard nrom{"NROM", 0, NesChip::None, false, {}};

// Control 0x02: 32 KiB PRG mode, 8 KiB CHR, vertical; PRG bank 7 with the RAM disabled (bit 4);
// three bits already in the shift register, so five writes without a reset first land wrong.
const NesBoard mmc1{"MMC1", 1, NesChip::Mmc1, false, {0x02, 0x05, 0x03, 0x17, 0x14, 3}};

// PRG mode 1 and CHR inversion, R6 selected; banks far from 0; horizontal; PRG-RAM disabled.
const NesBoard mmc3{
    "MMC3", 4, NesChip::Mmc3, false, {0xC6, 0x0A, 0x1C, 0x21, 0x13, 0x35, 0x07, 0x0B, 0x02, 0x01, 0x00}};

// PRG bank 3, CHR bank 2.
const NesBoard gxrom{"GxROM", 66, NesChip::Gxrom, false, {0x32}};

const NesBoard flash{"NROM flash", 0, NesChip::None, true, {}};

} // namespace

const NesBoard &nes_board(NesBoardType type)
{
    switch (type) {
    case NesBoardType::Nrom:
        return nrom;
    case NesBoardType::Mmc1:
        return mmc1;
    case NesBoardType::Mmc3:
        return mmc3;
    case NesBoardType::Gxrom:
        return gxrom;
    case NesBoardType::Flash:
        break;
    }
    return flash;
}

} // namespace sim
