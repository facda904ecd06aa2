/*
 * Defines the file-dialog filters and the built-in system table, and keeps the table the window
 * reads. set_system_table swaps that table and system_table returns a copy of the current one.
 */
#include "app/system_table.h"

#include "device/firmware_update.h"
#include "operations/sfc/sfc_cartridge_info.h"
#include "operations/sfc/sfc_driver.h"

// Each system has its ROM filter and then its save filter, so SFC/SNES takes entries 4 and 5; ";;"
// separates the choices of one Qt file dialog.
const char *const file_filters[file_filter_count] = {
    "N64 Rom (*.z64);;All Rom (*.*)",
    "N64 save (*.sra *.eep *.fla);;N64 sram (*.sra);;N64 Flash RAM (*.fla);;N64 EEP (*.eep)",
    "NES Rom (*.nes);;All Rom (*.*)",
    "NES save (*.sav);;All files (*.*)",
    "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)",
    "SFC/SNES save (*.srm);;All files (*.*)",
    "WS/WSC Rom (*.ws *.wsc);;All Rom (*.*)",
    "WS/WSC sram save (*.sav);;WS/WSC eep save (*.eep);;All files (*.*)",
    "MD/GEN Rom (*.md *.bin);;All Rom (*.*)",
    "MD/GEN sram save (*.srm);;MD/GEN eep save (*.eep);;MD/GEN FRAM save (*.frm);;All files (*.*)",
};

// The single entry fills every ZuraziInfo field in declaration order.
const ZuraziInfo dumpers[dumper_count] = {
    {
        sfc_system_id,
        ":/images/sfc.png",
        "SFC",
        "",
        sfc_info,
        sfc_rom_init,
        sfc_read_rom_chunk,
        file_filters[4],
        sfc_sram_init,
        sfc_read_sram_chunk,
        sfc_write_sram_chunk,
        file_filters[5],
        sfc_flash_init,
        sfc_flash_write,
        sfc_firmware_init,
        sfc_firmware_step,
    },
};

// Starts as the built-in table, so the window sees dumpers until set_system_table is called.
static SystemTable current_table = {dumpers, dumper_count};

SystemTable system_table()
{
    return current_table;
}

void set_system_table(const ZuraziInfo *entries, int count)
{
    // A null entries pointer restores dumpers whatever count says; a non-null one is taken with
    // its count as given.
    current_table = entries ? SystemTable{entries, count} : SystemTable{dumpers, dumper_count};
}
