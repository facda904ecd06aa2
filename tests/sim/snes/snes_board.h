#pragma once
// SNES cartridge boards as data: the bus windows of their ROM and save RAM and the mapper registers
// that change those windows, with the registers' power-on values.

#include "tests/sim/snes/snes_bus_window.h"

#include <cstdint>
#include <vector>

namespace sim {

// A mapper register in the I/O area of banks 0x00-0x3F and 0x80-0xBF.
struct SnesRegister {
    uint16_t address;
    uint8_t power_on;
};

struct SnesBoard {
    const char *name;
    std::vector<SnesBusWindow> windows;   // first row that contains the address (and whose
                                          // condition holds) answers
    std::vector<SnesRegister> registers;
};

enum class SnesBoardType {
    LoRom,
    HiRom,
    ExHiRom,
    DerbyStallion96,
    Spc7110,
    Sdd1,
    Cx4ChipPair,   // two ROM chips: the CX4 must be told so (0x7F52 = 0)
    Cx4SingleChip, // one ROM chip (0x7F52 = 1)
};

const SnesBoard &snes_board(SnesBoardType type);

} // namespace sim
