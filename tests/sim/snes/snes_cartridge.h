#pragma once
// A SNES cartridge on the bus: a board's wiring, its ROM image, its save RAM and the current values
// of its mapper registers.

#include "tests/sim/snes/snes_board.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class SnesCartridge {
public:
    SnesCartridge(const SnesBoard &board, std::vector<uint8_t> rom, size_t ram_size);

    // Registers back to their power-on values; ROM and save RAM keep their contents.
    void power_on();

    // The value on the data bus for a read of `address`; addresses nothing answers read as open bus.
    uint8_t read(uint32_t address) const;
    // `length` bytes from `address` upwards (wrapping at 24 bits), as that many reads would see them.
    void read_block(uint32_t address, uint8_t *out, size_t length) const;
    // Save RAM and mapper registers take writes; ROM and open bus ignore them.
    void write(uint32_t address, uint8_t value);

    // Value of a mapper register, -1 when the board has none at `address` (low 16 bits).
    int register_value(uint16_t address) const;

    const SnesBoard &board() const { return board_; }
    const std::vector<uint8_t> &rom() const { return rom_; }
    std::vector<uint8_t> &ram() { return ram_; }

    static uint8_t open_bus(uint32_t address) { return uint8_t(address >> 8); }

private:
    struct Hit {
        const std::vector<uint8_t> *memory = nullptr;
        size_t offset = 0;
    };

    Hit decode(uint32_t address) const;
    int register_index(uint32_t address) const;

    const SnesBoard &board_;
    std::vector<uint8_t> rom_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> registers_;
};

} // namespace sim
