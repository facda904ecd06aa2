#pragma once
// The game systems the window offers: one entry per system with its face in the list, the filters of
// its file dialogs and the driver functions of its operations (null where it has none).

#include "device/driver_functions.h"

#include <cstdint>

// The system ids an entry can carry; each selects its option page in the settings box. NES/FC and
// SFC/SNES equal the system bytes of their command sets (0x0E, 0x0F).
enum SystemId : int32_t {
    ws_system_id = 10,  // WS/WSC
    nes_system_id = 14, // NES/FC: the four file operations go to the NES/FC worker
    sfc_system_id = 15, // SFC/SNES: the driver is told the page's MMC type at hand-over
    n64_system_id = 16, // N64
    pce_system_id = 17, // PCE
    md_system_id = 19,  // MD/GEN
};

struct ZuraziInfo
{
    int32_t id; // a SystemId; an id without an option page leaves the settings box empty
    char icon[20];
    char name[10];
    char tip[10];
    InfoFunction info;
    InitFunction rom_init;
    ChunkFunction rom_read;
    const char *rom_filter;
    InitFunction save_init;
    ChunkFunction save_read;
    ChunkFunction save_write;
    const char *save_filter;
    InitFunction flash_init;
    ChunkFunction flash_write;
    InitFunction update_init;
    UpdateStepFunction update_step;
};

// ROM and save filters of N64, NES, SFC/SNES, WS/WSC and MD/GEN, in that order.
constexpr int file_filter_count = 10;
extern const char *const file_filters[file_filter_count];

constexpr int dumper_count = 1;
extern const ZuraziInfo dumpers[dumper_count];

// The table the window reads: dumpers, unless a test has put another in its place.
struct SystemTable
{
    const ZuraziInfo *entries;
    int count;
};

SystemTable system_table();
void set_system_table(const ZuraziInfo *entries, int count); // null: back to dumpers
