#include "tests/sim/nes/nes_mapper.h"

#include <utility>

namespace sim {

namespace {

constexpr size_t KiB = 1024;

// MMC1 registers.
enum { mmc1_control, mmc1_chr0, mmc1_chr1, mmc1_prg, mmc1_shift, mmc1_count };
// MMC3 registers: the bank select, R0..R7 from index 1, then these two.
enum { mmc3_select = 0, mmc3_r0 = 1, mmc3_mirroring = 9, mmc3_ram = 10 };

// Offsets of consecutive 8 KiB PRG slots from `first` on, starting at PRG offset `offset`.
void fill_prg(NesBanks &banks, int first, int count, size_t offset)
{
    for (int i = 0; i < count; ++i)
        banks.prg[size_t(first + i)] = offset + size_t(i) * 8 * KiB;
}

void fill_chr(NesBanks &banks, int first, int count, size_t offset)
{
    for (int i = 0; i < count; ++i)
        banks.chr[size_t(first + i)] = offset + size_t(i) * KiB;
}

} // namespace

NesMapper::NesMapper(NesChip chip, std::vector<uint8_t> power_on, NesMirroring fixed)
    : chip_(chip), power_on_(std::move(power_on)), fixed_(fixed)
{
    this->power_on();
}

void NesMapper::power_on()
{
    registers_ = power_on_;
}

bool NesMapper::write(uint16_t address, uint8_t value)
{
    if (address < 0x8000)
        return false;
    switch (chip_) {
    case NesChip::None:
        return false;
    case NesChip::Mmc1:
        mmc1_write(address, value);
        break;
    case NesChip::Mmc3:
        mmc3_write(address, value);
        break;
    case NesChip::Gxrom:
        registers_[0] = value;
        break;
    }
    return true;
}

void NesMapper::mmc1_write(uint16_t address, uint8_t value)
{
    uint8_t *r = registers_.data();
    if (value & 0x80) {
        // Reset: empty shift register, PRG mode 3 (last bank fixed at 0xC000).
        r[mmc1_shift] = 0;
        r[mmc1_count] = 0;
        r[mmc1_control] |= 0x0C;
        return;
    }
    // Five writes, bit 0 first; the fifth picks the register by address bits 13-14.
    r[mmc1_shift] = uint8_t(r[mmc1_shift] >> 1 | (value & 1) << 4);
    if (++r[mmc1_count] < 5)
        return;
    r[mmc1_control + (address >> 13 & 3)] = r[mmc1_shift];
    r[mmc1_shift] = 0;
    r[mmc1_count] = 0;
}

void NesMapper::mmc3_write(uint16_t address, uint8_t value)
{
    uint8_t *r = registers_.data();
    switch (address & 0xE001) {
    case 0x8000:
        r[mmc3_select] = value;
        break;
    case 0x8001:
        r[mmc3_r0 + (r[mmc3_select] & 7)] = value;
        break;
    case 0xA000:
        r[mmc3_mirroring] = value;
        break;
    case 0xA001:
        r[mmc3_ram] = value;
        break;
    default:
        break;  // 0xC000-0xFFFF: the scanline IRQ, which a reader has no use for
    }
}

NesBanks NesMapper::banks(size_t prg_size, size_t chr_size) const
{
    NesBanks banks;
    switch (chip_) {
    case NesChip::None:
        fill_prg(banks, 0, 4, 0);
        fill_chr(banks, 0, 8, 0);
        banks.mirroring = fixed_;
        break;
    case NesChip::Mmc1:
        banks = mmc1_banks(prg_size);
        break;
    case NesChip::Mmc3:
        banks = mmc3_banks(prg_size);
        break;
    case NesChip::Gxrom:
        fill_prg(banks, 0, 4, size_t(registers_[0] >> 4 & 3) * 32 * KiB);
        fill_chr(banks, 0, 8, size_t(registers_[0] & 3) * 8 * KiB);
        banks.mirroring = fixed_;
        break;
    }
    // Bank numbers past the chip wrap around, as the unconnected high address lines do.
    for (size_t &offset : banks.prg)
        offset = prg_size ? offset % prg_size : 0;
    for (size_t &offset : banks.chr)
        offset = chr_size ? offset % chr_size : 0;
    return banks;
}

NesBanks NesMapper::mmc1_banks(size_t prg_size) const
{
    const uint8_t *r = registers_.data();
    NesBanks banks;
    const size_t bank16 = 16 * KiB;
    const size_t prg = r[mmc1_prg] & 0x0F;
    switch (r[mmc1_control] >> 2 & 3) {
    case 0:
    case 1:  // 32 KiB, the low bit of the bank number ignored
        fill_prg(banks, 0, 4, (prg & ~size_t(1)) * bank16);
        break;
    case 2:  // first bank fixed at 0x8000, 0xC000 switched
        fill_prg(banks, 0, 2, 0);
        fill_prg(banks, 2, 2, prg * bank16);
        break;
    default:  // 0x8000 switched, last bank fixed at 0xC000
        fill_prg(banks, 0, 2, prg * bank16);
        fill_prg(banks, 2, 2, prg_size >= bank16 ? prg_size - bank16 : 0);
        break;
    }
    if (r[mmc1_control] & 0x10) {  // two 4 KiB CHR banks
        fill_chr(banks, 0, 4, size_t(r[mmc1_chr0]) * 4 * KiB);
        fill_chr(banks, 4, 4, size_t(r[mmc1_chr1]) * 4 * KiB);
    } else {
        fill_chr(banks, 0, 8, size_t(r[mmc1_chr0] & ~1) * 4 * KiB);
    }
    static const NesMirroring mirroring[] = {NesMirroring::OneScreenLower, NesMirroring::OneScreenUpper,
                                             NesMirroring::Vertical, NesMirroring::Horizontal};
    banks.mirroring = mirroring[r[mmc1_control] & 3];
    // Bit 4 of the PRG bank register disables the PRG-RAM.
    banks.ram_readable = banks.ram_writable = (r[mmc1_prg] & 0x10) == 0;
    return banks;
}

NesBanks NesMapper::mmc3_banks(size_t prg_size) const
{
    const uint8_t *r = registers_.data();
    const uint8_t *bank = r + mmc3_r0;
    NesBanks banks;
    const size_t bank8 = 8 * KiB;
    const size_t last = prg_size >= bank8 ? prg_size / bank8 - 1 : 0;
    const size_t second_last = last ? last - 1 : 0;
    const size_t r6 = bank[6] & 0x3F, r7 = bank[7] & 0x3F;
    // PRG mode (select bit 6) swaps R6 and the second-last bank between 0x8000 and 0xC000.
    const bool swapped = r[mmc3_select] & 0x40;
    fill_prg(banks, 0, 1, (swapped ? second_last : r6) * bank8);
    fill_prg(banks, 1, 1, r7 * bank8);
    fill_prg(banks, 2, 1, (swapped ? r6 : second_last) * bank8);
    fill_prg(banks, 3, 1, last * bank8);
    // CHR: R0/R1 are 2 KiB banks, R2-R5 1 KiB; select bit 7 swaps the two halves of the PPU's 8 KiB.
    const int two = r[mmc3_select] & 0x80 ? 4 : 0, one = 4 - two;
    fill_chr(banks, two, 2, size_t(bank[0] & ~1) * KiB);
    fill_chr(banks, two + 2, 2, size_t(bank[1] & ~1) * KiB);
    for (int i = 0; i < 4; ++i)
        fill_chr(banks, one + i, 1, size_t(bank[2 + i]) * KiB);
    banks.mirroring = r[mmc3_mirroring] & 1 ? NesMirroring::Horizontal : NesMirroring::Vertical;
    // 0xA001: bit 7 enables the PRG-RAM, bit 6 denies writes to it.
    banks.ram_readable = r[mmc3_ram] & 0x80;
    banks.ram_writable = banks.ram_readable && !(r[mmc3_ram] & 0x40);
    return banks;
}

} // namespace sim
