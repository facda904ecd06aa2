#pragma once
// MD/GEN options: MMC type, RAM type, ROM size, the RAM sizes of the chosen type, verify after writing.

#include "app/pages/option_page.h"

extern PageWidgets md_widgets;
extern const OptionPage md_option_page;

void md_settings_init();

int md_get_mmc_type();
int md_get_rom_size();
int md_get_ram_type();
int md_get_ram_size();
int md_get_verify();

// Select by value; a value the list lacks leaves the selection as it is.
void md_set_rom_size(int value);
void md_set_ram_type(int value);
void md_set_ram_size(int value);

// Refills RAM SIZE for the RAM type at this index of the type list.
void md_ram_type_changed(int index);
