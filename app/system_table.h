#pragma once
// The game systems the window offers: one entry per system with its face in the list, the filters of
// its file dialogs and the driver functions of its operations (null where it has none).

#include "device/driver_functions.h"

#include <cstdint>

struct ZuraziInfo
{
    int32_t id; // selects the option page; 14 sends the file operations to the NES/FC worker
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
