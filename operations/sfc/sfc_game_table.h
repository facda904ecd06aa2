#pragma once
// The SNES game table: cartridges identified by the CRC-32 of what they show on the bus in bank 0x00
// at 0xE000-0xFFFF. Rows are searched in order and the first matching key wins (keys repeat).

#include <cstddef>
#include <cstdint>

struct SfcGameEntry {
    const wchar_t *title;    // never null
    const wchar_t *alt_name; // never null; empty when the game has no alternative title
    uint32_t rom_size;       // bytes
    uint32_t ram_size;       // save-RAM bytes, 0 = none
    uint32_t map_type;       // SFC_MAP_LOROM, SFC_MAP_HIROM or SFC_MAP_EXHIROM
    uint32_t probe_crc;
    uint32_t flags;          // SFC_GAME_* bits; the other bits are carried but unused
};

enum : uint32_t { SFC_MAP_LOROM = 1, SFC_MAP_HIROM = 2, SFC_MAP_EXHIROM = 3 };

enum : uint32_t {
    SFC_GAME_C4 = 0x4,
    SFC_GAME_SDD1 = 0x400,
    SFC_GAME_SPC7110 = 0x4000,
};

// The built-in table: the two fixed rows (what an empty slot or a silent cartridge reads as), then the
// rows of the data file supplied with the build.
extern const SfcGameEntry sfc_game_table[];
extern const size_t sfc_game_table_rows;

// The first row whose key is probe_crc, or null.
const SfcGameEntry *sfc_find_game(uint32_t probe_crc);

// Tests: search `rows` after the two fixed rows instead of the supplied ones. Null restores them.
void sfc_use_game_rows(const SfcGameEntry *rows, size_t count);
