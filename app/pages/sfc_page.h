#pragma once
// SFC/SNES options: board type, ROM size, save-RAM size, verify after writing.

#include "app/pages/option_page.h"

extern PageWidgets sfc_widgets;
extern const OptionPage sfc_option_page;

void sfc_settings_init();

int sfc_get_mmc_type();
int sfc_get_rom_size();
int sfc_get_ram_size();
int sfc_get_verify();

// Select by value; a value the list lacks leaves the selection as it is. Also called by the SFC
// cartridge information with what it found.
void sfc_set_mmc_type(int value);
void sfc_set_rom_size(int value);
void sfc_set_ram_size(int value);
