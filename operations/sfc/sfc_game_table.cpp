/*
 * Keeps the built-in SNES game table and the rows a lookup searches after its two fixed rows.
 * sfc_find_game scans the fixed rows first, then the supplied rows, each in order;
 * sfc_use_game_rows swaps the supplied rows for test rows or restores the built-in ones.
 */
#include "operations/sfc/sfc_game_table.h"

#include <iterator>

namespace {

constexpr size_t fixed_rows = 2;

} // namespace

const SfcGameEntry sfc_game_table[] = {
    // CRC-32 of 8192 bytes of 0x00 and of 0xFF.
    { L"All data are 0x00", L"", 0, 0, SFC_MAP_LOROM, 0xD8F49994, 0 },
    { L"All data are 0xFF", L"", 0, 0, SFC_MAP_LOROM, 0xB4293435, 0 },
#include ZURAZI_SFC_GAME_ROWS_FILE
};

const size_t sfc_game_table_rows = std::size(sfc_game_table);

namespace {

const SfcGameEntry *supplied_rows = sfc_game_table + fixed_rows;
size_t supplied_count = sfc_game_table_rows - fixed_rows;

const SfcGameEntry *find_in(const SfcGameEntry *rows, size_t count, uint32_t probe_crc)
{
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].probe_crc == probe_crc)
            return &rows[i];
    }
    return nullptr;
}

} // namespace

const SfcGameEntry *sfc_find_game(uint32_t probe_crc)
{
    // The fixed rows are searched first, so a supplied row with the same key never wins.
    if (const SfcGameEntry *row = find_in(sfc_game_table, fixed_rows, probe_crc))
        return row;
    return find_in(supplied_rows, supplied_count, probe_crc);
}

void sfc_use_game_rows(const SfcGameEntry *rows, size_t count)
{
    if (rows) {
        supplied_rows = rows;
        supplied_count = count;
    } else {
        // Null brings back the rows that follow the two fixed rows in the built-in table.
        supplied_rows = sfc_game_table + fixed_rows;
        supplied_count = sfc_game_table_rows - fixed_rows;
    }
}
