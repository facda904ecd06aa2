/*
 * Binds each SNES board type to one ROM reader and a save-RAM reader and writer, built on the
 * bus-address functions. For SPC7110, SDD-1 and CX4, a bank-register write is sent just before the
 * chunk that needs it. sfc_board_maps hands out function-local statics, so its pointers stay valid
 * for the whole program.
 */
#include "operations/sfc/sfc_address_maps.h"

#include "device/sfc_command_set.h"
#include "operations/sfc/sfc_bus_address.h"

namespace {

// With no register this is a plain read; with one, a failed write skips the read and returns 0.
int read_after(const std::optional<SfcRegisterWrite> &reg, int bus, uchar *buffer, int length)
{
    // A bank register that did not reach the cartridge would make the read show another MiB.
    if (reg && !sfc_write_byte(reg->address, reg->value))
        return 0;
    return sfc_read(bus, buffer, length);
}

} // namespace

int map_rom_lorom(int offset, uchar *buffer, int length)
{
    return sfc_read(sfc_lorom_bus(offset), buffer, length);
}

int map_rom_hirom(int offset, uchar *buffer, int length)
{
    return sfc_read(sfc_hirom_bus(offset), buffer, length);
}

int map_rom_derby_stallion_96(int offset, uchar *buffer, int length)
{
    return sfc_read(sfc_derby_stallion_96_bus(offset), buffer, length);
}

int map_rom_spc7110(int offset, uchar *buffer, int length)
{
    // Example: offset 0x100000 writes 0x4833 = 0 and reads bus 0xF00000; offset 0x108000 writes
    // nothing and reads 0xF08000, relying on the register set at the start of that MiB.
    return read_after(sfc_spc7110_register(offset), sfc_spc7110_bus(offset), buffer, length);
}

int map_rom_sdd1(int offset, uchar *buffer, int length)
{
    // Example: offset 0x200000 writes 0x4804 = 2 and reads bus 0xC00000; offset 0 writes 0x4804 =
    // 0.
    return read_after(sfc_sdd1_register(offset), sfc_sdd1_bus(offset), buffer, length);
}

int map_rom_cx4(int offset, uchar *buffer, int length)
{
    std::optional<SfcRegisterWrite> reg;
    // The header is read, and the register chosen, only for the first chunk; every later chunk is
    // a plain LoROM read.
    if (offset == 0) {
        // Unread, the header would pass for one that needs no 0x7F52 write.
        const int header = sfc_read_byte(sfc_cx4_header_address);
        if (header < 0)
            return 0;
        // A low nibble of 2 writes 0x7F52 = 0 and 3 writes 1; any other nibble writes nothing.
        reg = sfc_cx4_register(uchar(header));
    }
    return read_after(reg, sfc_lorom_bus(offset), buffer, length);
}

int map_sram_lorom_read(int offset, uchar *buffer, int length)
{
    return sfc_read_sram(sfc_sram_lorom_bus(offset), buffer, length);
}

int map_sram_lorom_write(int offset, uchar *data, int length)
{
    return sfc_write_sram(sfc_sram_lorom_bus(offset), data, length);
}

int map_sram_hirom_read(int offset, uchar *buffer, int length)
{
    return sfc_read_sram(sfc_sram_hirom_bus(offset), buffer, length);
}

int map_sram_hirom_write(int offset, uchar *data, int length)
{
    return sfc_write_sram(sfc_sram_hirom_bus(offset), data, length);
}

const SfcBoardMaps *sfc_board_maps(int type)
{
    static const SfcBoardMaps lorom{map_rom_lorom, map_sram_lorom_read, map_sram_lorom_write};
    static const SfcBoardMaps hirom{map_rom_hirom, map_sram_hirom_read, map_sram_hirom_write};
    static const SfcBoardMaps derby{map_rom_derby_stallion_96, map_sram_lorom_read,
                                    map_sram_lorom_write};
    // The enhancement boards reuse a plain map's save functions: HiROM for SPC7110 and SDD-1,
    // LoROM for CX4.
    static const SfcBoardMaps spc7110{map_rom_spc7110, map_sram_hirom_read, map_sram_hirom_write};
    static const SfcBoardMaps sdd1{map_rom_sdd1, map_sram_hirom_read, map_sram_hirom_write};
    static const SfcBoardMaps cx4{map_rom_cx4, map_sram_lorom_read, map_sram_lorom_write};

    switch (type) {
    case sfc_mmc_lorom:
        return &lorom;
    case sfc_mmc_hirom:
    // ExHiROM shares the HiROM maps, because sfc_hirom_bus itself moves offsets from 4 MiB on to
    // banks 0x40 to 0x7F.
    case sfc_mmc_exhirom:
        return &hirom;
    case sfc_mmc_derby_stallion_96:
        return &derby;
    case sfc_mmc_spc7110:
        return &spc7110;
    case sfc_mmc_sdd1:
        return &sdd1;
    case sfc_mmc_cx4:
        return &cx4;
    // Values 0 and above 7 give null, leaving the caller no maps to call.
    default:
        return nullptr;
    }
}
