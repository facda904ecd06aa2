#pragma once
// PCE options: MMC type, ROM size, the one RAM size, verify after writing.

#include "app/pages/option_page.h"

extern PageWidgets pce_widgets;
extern const OptionPage pce_option_page;

void pce_settings_init();

int pce_get_mmc_type();
int pce_get_rom_size();
int pce_get_ram_size();
int pce_get_verify();

// Select by value; a value the list lacks leaves the selection as it is.
void pce_set_mmc_type(int value);
void pce_set_rom_size(int value);
void pce_set_ram_size(int value);
