#pragma once
// The mapper chip of an NES board: its registers as the CPU writes them, and the bank layout they
// give. The layout is what the generic cartridge code reads through: where each 8 KiB of
// CPU 0x8000-0xFFFF and each 1 KiB of PPU 0x0000-0x1FFF come from, the nametable mirroring, and
// whether the PRG-RAM at 0x6000-0x7FFF answers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

enum class NesChip {
    None,   // NROM and the flash board: fixed 16/32 KiB PRG, 8 KiB CHR
    Mmc1,   // serial shift register at 0x8000-0xFFFF
    Mmc3,   // bank select/data 0x8000/0x8001, mirroring 0xA000, PRG-RAM protect 0xA001
    Gxrom,  // one latch at 0x8000-0xFFFF: PRG 32 KiB bank in bits 4-5, CHR 8 KiB bank in bits 0-1
};

enum class NesMirroring { Vertical, Horizontal, OneScreenLower, OneScreenUpper };

struct NesBanks {
    std::array<size_t, 4> prg{};  // PRG offset of CPU 0x8000, 0xA000, 0xC000, 0xE000
    std::array<size_t, 8> chr{};  // CHR offset of each 1 KiB of PPU 0x0000-0x1FFF
    NesMirroring mirroring = NesMirroring::Vertical;
    bool ram_readable = true;
    bool ram_writable = true;
};

class NesMapper {
public:
    // `power_on` holds the chip's registers in the order of nes_mapper.cpp:
    //   MMC1   control, CHR bank 0, CHR bank 1, PRG bank, shift value, shift count
    //   MMC3   bank select, R0..R7, mirroring, PRG-RAM protect
    //   GxROM  the latch
    // `fixed` is the mirroring of boards whose mirroring is soldered.
    NesMapper(NesChip chip, std::vector<uint8_t> power_on, NesMirroring fixed);

    void power_on();
    // A CPU write at 0x8000-0xFFFF; false when the chip has no register there (the write goes on to
    // the PRG chip, as on the flash board).
    bool write(uint16_t address, uint8_t value);
    NesBanks banks(size_t prg_size, size_t chr_size) const;

    NesChip chip() const { return chip_; }
    const std::vector<uint8_t> &registers() const { return registers_; }

private:
    void mmc1_write(uint16_t address, uint8_t value);
    void mmc3_write(uint16_t address, uint8_t value);
    NesBanks mmc1_banks(size_t prg_size) const;
    NesBanks mmc3_banks(size_t prg_size) const;

    NesChip chip_;
    std::vector<uint8_t> power_on_;
    NesMirroring fixed_;
    std::vector<uint8_t> registers_;
};

} // namespace sim
