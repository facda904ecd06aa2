#pragma once
// What Info prints about a game row and which board type it selects on the SFC page.

#include "operations/sfc/sfc_game_table.h"

#include <QStringList>

// The white lines after the heading, in order: title, alternative title (when there is one), ROM size,
// RAM size, MMC type, then one line per enhancement chip. Titles are HTML-escaped for the console.
QStringList sfc_game_fact_lines(const SfcGameEntry &game);

// The page's MMC type for the row: its map type, overridden by the boards the map type cannot tell
// apart; the last applicable override wins. 0 (no page item) for a row without a known map type.
int sfc_page_mmc_type(const SfcGameEntry &game);
