/*
 * Builds the 16-byte header a dump writes and reads one back: the mapper number from its nibbles
 * in bytes 6 and 7, and the PRG offset and the PRG and CHR sizes from bytes 4 and 5 and byte 6's
 * trainer bit.
 */
#include "operations/nes/ines_header.h"

namespace {

constexpr uchar ines_magic[4] = {0x4E, 0x45, 0x53, 0x1A};
constexpr uchar flag6_vertical = 0x01;
constexpr uchar flag6_battery = 0x02;
constexpr uchar flag6_trainer = 0x04;
constexpr uchar flag7_format = 0x0C; // bits 3-2
constexpr uchar flag7_nes2 = 0x08;

} // namespace

InesHeader ines_dump_header(int prg_size, int chr_size, int mapper_number, bool has_save_ram,
                            bool vertical_mirroring)
{
    InesHeader header{};
    for (int i = 0; i < 4; ++i)
        header[i] = ines_magic[i];
    // Whole units only: a 40 KiB PRG gives 2 and the rest is dropped; a count above 255 keeps only
    // its low 8 bits in the uchar.
    header[4] = uchar(prg_size / ines_prg_unit);
    header[5] = uchar(chr_size / ines_chr_unit);
    header[6] = uchar(((mapper_number & 0x0F) << 4) | (has_save_ram ? flag6_battery : 0)
                      | (vertical_mirroring ? flag6_vertical : 0));
    // The high nibble stays where it is: mapper 0x42 puts 0x20 in byte 6 and 0x40 in byte 7.
    header[7] = uchar(mapper_number & 0xF0);
    return header;
}

bool mirroring_is_vertical(int answer)
{
    return (answer & 0x0F) == 0x0A;
}

bool ines_mapper_fits(int mapper_number)
{
    return mapper_number >= 0 && mapper_number <= ines_max_mapper_number;
}

int ines_mapper_number(const uchar *header)
{
    const bool nes2 = (header[7] & flag7_format) == flag7_nes2;
    const bool archaic = !nes2 && (header[12] | header[13] | header[14] | header[15]) != 0;
    const int low = header[6] >> 4;
    return archaic ? low : (header[7] & 0xF0) | low;
}

InesLayout ines_layout(const uchar *file, qint64 file_size)
{
    InesLayout layout;
    // A file shorter than a header, or one without the magic, gives an invalid layout with every
    // offset and size at zero.
    if (file_size < ines_header_size)
        return layout;
    for (int i = 0; i < 4; ++i)
        if (file[i] != ines_magic[i])
            return layout;
    layout.prg_offset = ines_header_size + ((file[6] & flag6_trainer) ? ines_trainer_size : 0);
    layout.prg_size = qint64(file[4]) * ines_prg_unit;
    layout.chr_size = qint64(file[5]) * ines_chr_unit;
    // With 2 PRG units, 1 CHR unit and no trainer, the file needs at least 16 + 32768 + 8192 =
    // 40976 bytes.
    layout.valid = layout.prg_size > 0 && layout.prg_offset + layout.prg_size + layout.chr_size <= file_size;
    return layout;
}
