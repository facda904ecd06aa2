#pragma once
// The SNES address maps: each reads or writes one chunk of the linear image through the SFC command
// set, after the bank-register writes the board needs at that offset. Chunks come at ascending
// offsets from 0, whole chunks only (ROM 32 KiB, save 2 KiB), so no chunk crosses a bank or a MiB.
//
// Reads return the bytes delivered and writes the bytes written; 0 when a register write that the
// chunk depends on could not be sent, or the header byte that decides it could not be read.

#include <QtGlobal>

using SfcMapFunction = int (*)(int offset, uchar *buffer, int length);

int map_rom_lorom(int offset, uchar *buffer, int length);
int map_rom_hirom(int offset, uchar *buffer, int length);
int map_rom_derby_stallion_96(int offset, uchar *buffer, int length);
int map_rom_spc7110(int offset, uchar *buffer, int length);
int map_rom_sdd1(int offset, uchar *buffer, int length);
int map_rom_cx4(int offset, uchar *buffer, int length);

int map_sram_lorom_read(int offset, uchar *buffer, int length);
int map_sram_lorom_write(int offset, uchar *data, int length);
int map_sram_hirom_read(int offset, uchar *buffer, int length);
int map_sram_hirom_write(int offset, uchar *data, int length);

// The maps of one board type.
struct SfcBoardMaps {
    SfcMapFunction rom;
    SfcMapFunction sram_read;
    SfcMapFunction sram_write;
};

// The maps of board type `type` (1 to 7), or null for any other value.
const SfcBoardMaps *sfc_board_maps(int type);
