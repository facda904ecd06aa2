#pragma once
// Driver entries of the SFC/SNES system record: ROM dump, save read and write, flash.
//
// The board type is handed over on the GUI thread before the worker starts; the initialisations
// and chunk functions then run on that worker thread. One operation runs at a time.

#include <QtGlobal>

// Board type for the next initialisation (1 LoROM ... 7 CX4, as on the SFC page).
void sfc_set_selected_mmc_type(int type);

// Open the device, refresh the firmware version and choose the maps of the selected board.
// Return the chunk size (ROM 32 KiB, save 2 KiB), or 0 when the device does not open, its
// information block came cut or names no SFC firmware, or the board type has no map.
int sfc_rom_init();
int sfc_sram_init();

// Chunk reads return the bytes delivered (0 without a map); the chunk write returns `length` when
// every byte reached the device and 0 otherwise.
int sfc_read_rom_chunk(int offset, uchar *buffer, int length);
int sfc_read_sram_chunk(int offset, uchar *buffer, int length);
int sfc_write_sram_chunk(int offset, uchar *data, int length);

// This record writes no flash cartridges: the init opens the device and reports it not ready.
int sfc_flash_init();
int sfc_flash_write(int offset, uchar *data, int length);
