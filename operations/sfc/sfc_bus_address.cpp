#include "operations/sfc/sfc_bus_address.h"

namespace {

constexpr int mib = 0x100000;

bool whole_mib(int offset)
{
    return (offset & (mib - 1)) == 0;
}

} // namespace

int sfc_lorom_bus(int offset)
{
    // Offset bits 15 and up move one place up to become the bank; the bank half 0x8000-0xFFFF is used.
    return (((offset & 0xFF8000) | 0x4000) * 2) | (offset & 0x7FFF);
}

int sfc_hirom_bus(int offset)
{
    if (offset < 0x400000)
        return offset | 0xC00000;
    return (offset & 0x3FFFFF) | 0x400000;
}

int sfc_derby_stallion_96_bus(int offset)
{
    if (offset < 0x200000)
        return sfc_lorom_bus(offset);
    return sfc_lorom_bus(offset - 0x200000) | 0x800000;
}

int sfc_spc7110_bus(int offset)
{
    if (offset < mib)
        return 0xC00000 + offset;
    return 0xF00000 + (offset & (mib - 1));
}

int sfc_sdd1_bus(int offset)
{
    return (offset & (mib - 1)) | 0xC00000;
}

std::optional<SfcRegisterWrite> sfc_spc7110_register(int offset)
{
    if (offset == 0)
        return SfcRegisterWrite{0x4834, 0xFF};
    if (offset >= mib && whole_mib(offset))
        return SfcRegisterWrite{0x4833, ((offset >> 20) - 1) & 0xFF};
    return std::nullopt;
}

std::optional<SfcRegisterWrite> sfc_sdd1_register(int offset)
{
    if (whole_mib(offset))
        return SfcRegisterWrite{0x4804, (offset >> 20) & 0xFF};
    return std::nullopt;
}

std::optional<SfcRegisterWrite> sfc_cx4_register(uchar header_byte)
{
    switch (header_byte & 0x0F) {
    case 2:
        return SfcRegisterWrite{0x7F52, 0};
    case 3:
        return SfcRegisterWrite{0x7F52, 1};
    default:
        return std::nullopt;
    }
}

int sfc_sram_lorom_bus(int offset)
{
    // LoROM boards put save RAM in banks 0x70 and up at 0x0000-0x7FFF, 32 KiB a bank: offset bits 15
    // and up move one place up to become the bank, and 0x380000 * 2 is bank 0x70.
    return (((offset & ~0x7FFF) | 0x380000) * 2) | (offset & 0x7FFF);
}

int sfc_sram_hirom_bus(int offset)
{
    // HiROM boards put save RAM in banks 0x30 and up at 0x6000-0x7FFF, 8 KiB a bank: offset bits 0-12
    // are the address in that window, bits 13 and up move three places up to become the bank.
    // 0x60C00 << 3 is bank 0x30, address 0x6000. The mask keeps offset bits 10 and 11, which the shift
    // lands on address bits 13 and 14, already set by 0x6000.
    return (((offset & ~0x13FF) | 0x60C00) << 3) | (offset & 0x1FFF);
}
