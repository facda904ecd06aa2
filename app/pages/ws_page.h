#pragma once
// WS/WSC options: RAM type, ROM size, the RAM sizes of the chosen type, verify after writing.

#include "app/pages/option_page.h"

extern PageWidgets ws_widgets;
extern const OptionPage ws_option_page;

void ws_settings_init();

int ws_get_rom_size();
int ws_get_ram_type();
int ws_get_ram_size();
int ws_get_verify();

// Select by value; a value the list lacks leaves the selection as it is.
void ws_set_rom_size(int value);
void ws_set_ram_type(int value);
void ws_set_ram_size(int value);

// Refills RAM SIZE for the RAM type at this index of the type list.
void ws_ram_type_changed(int index);
