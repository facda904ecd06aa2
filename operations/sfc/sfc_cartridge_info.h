#pragma once
// Info for the SFC/SNES entry: identifies the cartridge in the game table and presets the SFC page.
// GUI thread only (it calls the page's selectors directly).

#include <cstdint>

// The entry's information handler: opens the device, reads the probe and shows what the table knows.
// Returns silently when the device does not open (the device report before it has said so); a reader
// whose information came cut or names no SFC firmware is sent no probe and identifies nothing.
void sfc_info();

// Prints the facts of the first row keyed probe_crc and presets the page; 1 when a row was found,
// 0 when none was (nothing printed, nothing selected).
int show_sfc_cartridge_info(uint32_t probe_crc);
