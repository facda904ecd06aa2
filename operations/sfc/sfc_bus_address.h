#pragma once
// Where the SNES boards put a linear ROM or save image on the cartridge bus, and which bank registers
// a dump must set first. Pure functions: the address maps that drive the device are built on them.
//
// Offsets are byte offsets into the image; results are SNES bus addresses (bank in bits 16 to 23).

#include <QtGlobal>

#include <optional>

// Board types as the SFC page numbers them ("MMC TYPE:").
enum SfcMmcType {
    sfc_mmc_lorom = 1,
    sfc_mmc_hirom = 2,
    sfc_mmc_exhirom = 3,
    sfc_mmc_derby_stallion_96 = 4,
    sfc_mmc_spc7110 = 5,
    sfc_mmc_sdd1 = 6,
    sfc_mmc_cx4 = 7,
};

struct SfcRegisterWrite {
    int address;
    int value;

    bool operator==(const SfcRegisterWrite &other) const
    {
        return address == other.address && value == other.value;
    }
};

// ROM: banks of 32 KiB at 0x8000 to 0xFFFF.
int sfc_lorom_bus(int offset);
// ROM: banks 0xC0 to 0xFF whole; from 4 MiB on (ExHiROM), banks 0x40 to 0x7F.
int sfc_hirom_bus(int offset);
// ROM: LoROM banks 0x00 to 0x3F for the first 2 MiB, then LoROM banks from 0x80.
int sfc_derby_stallion_96_bus(int offset);
// ROM: program MiB in banks 0xC0 to 0xCF, every further MiB in banks 0xF0 to 0xFF.
int sfc_spc7110_bus(int offset);
// ROM: every MiB in banks 0xC0 to 0xCF.
int sfc_sdd1_bus(int offset);

// The bank-register write that must precede the chunk at `offset`, if any.
// SPC7110: 0x4834 = 0xFF at the start (data ROM mapping), 0x4833 selects the MiB seen in banks
// 0xF0 to 0xFF from the second MiB on.
std::optional<SfcRegisterWrite> sfc_spc7110_register(int offset);
// SDD-1: 0x4804 selects the MiB seen in banks 0xC0 to 0xCF, at every whole MiB.
std::optional<SfcRegisterWrite> sfc_sdd1_register(int offset);
// CX4: 0x7F52 is chosen from the tenth title byte of the cartridge header (bus 0x00FFC9).
std::optional<SfcRegisterWrite> sfc_cx4_register(uchar header_byte);
constexpr int sfc_cx4_header_address = 0x00FFC9;

// Save RAM: banks 0x70 upwards at 0x0000 to 0x7FFF.
int sfc_sram_lorom_bus(int offset);
// Save RAM: banks 0x30 upwards at 0x6000 to 0x7FFF.
int sfc_sram_hirom_bus(int offset);
