#pragma once
// One row of a board's wiring: a range of banks and addresses that reaches ROM or save RAM, with the
// address reduction and mirroring of the board's decoders. Banked windows take the MiB they show
// from a register of the board's mapper chip.

#include <cstdint>

namespace sim {

enum class SnesMemory { Rom, Ram };

struct SnesBusWindow {
    uint8_t bank_first;
    uint8_t bank_last;
    uint16_t addr_first;
    uint16_t addr_last;
    SnesMemory memory;
    // Address bits that do not reach the memory chip (they are dropped, the bits above move down).
    uint32_t mask = 0;
    // Where the window's part of the memory starts, and how big it is (0: up to the memory's end).
    uint32_t base = 0;
    uint32_t size = 0;
    // Register whose low bits pick the MiB of the part that the window shows (0: none).
    uint16_t select = 0;
    // Register whose two low bits limit the part to 1, 2, 4 or 8 MiB (0: none).
    uint16_t limit = 0;
    // The window answers only while this register holds `when_value` (0: always).
    uint16_t when = 0;
    uint8_t when_value = 0;

    bool contains(uint32_t address) const
    {
        const uint32_t bank = address >> 16 & 0xFF;
        const uint32_t addr = address & 0xFFFF;
        return bank >= bank_first && bank <= bank_last && addr >= addr_first && addr <= addr_last;
    }
};

// Drops the address bits set in `mask`, moving the higher bits down.
uint32_t snes_reduce(uint32_t address, uint32_t mask);

// Folds `address` into a memory of `size` bytes the way SNES boards mirror: a size that is no power
// of two is its largest power of two followed by the rest, itself mirrored.
uint32_t snes_mirror(uint32_t address, uint32_t size);

} // namespace sim
