#pragma once
// The 16-byte header of an NES image file: what a dump writes, and where a flash finds PRG and CHR.

#include <QtGlobal>

#include <array>

constexpr int ines_header_size = 16;
constexpr int ines_trainer_size = 512;
constexpr int ines_prg_unit = 16384; // byte 4 counts PRG in these
constexpr int ines_chr_unit = 8192;  // byte 5 counts CHR in these

// The largest sizes bytes 4 and 5 can announce.
constexpr qint64 ines_max_prg_size = 255 * qint64(ines_prg_unit);
constexpr qint64 ines_max_chr_size = 255 * qint64(ines_chr_unit);

using InesHeader = std::array<uchar, ines_header_size>;

// "NES" 0x1A, the PRG and CHR unit counts, the mapper number's nibbles in bytes 6 and 7, the battery
// bit when the cartridge has save RAM, and the vertical-mirroring bit; the rest zero.
InesHeader ines_dump_header(int prg_size, int chr_size, int mapper_number, bool has_save_ram,
                            bool vertical_mirroring);

// The mirroring command's answer: its low nibble 0xA means vertical mirroring.
bool mirroring_is_vertical(int answer);

// The largest mapper number bytes 6 and 7 can hold.
constexpr int ines_max_mapper_number = 255;

// True for 0 to ines_max_mapper_number.
bool ines_mapper_fits(int mapper_number);

// (byte 7 AND 0xF0) OR (byte 6 shifted right by 4), the `header`'s 16 bytes read as emulators read
// them: an archaic header, one whose bytes 12-15 are not all zero (old dump tools signed there,
// through byte 7), gives byte 6's nibble alone, unless byte 7 marks NES 2.0 (bits 3-2 = 10).
int ines_mapper_number(const uchar *header);

// Where the PRG and CHR data of an image file lie.
struct InesLayout {
    bool valid = false;     // magic present, PRG announced, and everything announced inside the file
    qint64 prg_offset = 0;  // 16, or 16 + 512 behind a trainer (byte 6 bit 2)
    qint64 prg_size = 0;
    qint64 chr_size = 0;
};

// Reads the header at the start of a file of `file_size` bytes (`file` holds at least the header
// when file_size >= 16).
InesLayout ines_layout(const uchar *file, qint64 file_size);
