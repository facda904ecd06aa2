#pragma once
// N64 options: RAM type, ROM size, the RAM sizes of the chosen type, verify after writing.

#include "app/pages/option_page.h"

extern PageWidgets n64_widgets;
extern const OptionPage n64_option_page;

void n64_settings_init();

int n64_get_rom_size();
int n64_get_ram_type();
int n64_get_ram_size();
int n64_get_verify();

// Select by value; a value the list lacks leaves the selection as it is.
void n64_set_rom_size(int value);
void n64_set_ram_type(int value);
void n64_set_ram_size(int value);

// Refills RAM SIZE for the RAM type at this index of the type list.
void n64_ram_type_changed(int index);
