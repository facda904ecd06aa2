/*
 * Builds the SFC/SNES page from four fixed lists: the system, the board type, ROM size and
 * save-RAM size. Each getter maps its box's current index back to its table and returns that
 * record's value. Each setter picks the first record with a given value. Getters give -1 and
 * setters do nothing until the settings box fills sfc_widgets and calls sfc_settings_init.
 */
#include "app/pages/sfc_page.h"

#include "app/pages/combo_entry.h"
#include "app/pages/option_list.h"

PageWidgets sfc_widgets;

// A single item in the first box; nothing reads it back.
static const ComboEntry32 sfc_system[] = {{0, 0, "SFC/SNES"}};

// Board codes the SFC driver turns into address maps.
static const ComboEntry32 sfc_mmc_types[] = {
    {0, 1, "LOROM"}, {1, 2, "HIROM"}, {2, 3, "EXHIROM"}, {3, 4, "Derby Stallion 96"},
    {4, 5, "SPC7110"}, {5, 6, "SDD-1"}, {6, 7, "CX4"},
};

// Whole multiples of the driver's 32 KiB ROM chunk.
static const ComboEntry32 sfc_rom_sizes[] = {
    {0, 131072, "1 Mbit"},    {1, 262144, "2 Mbit"},    {2, 524288, "4 Mbit"},    {3, 1048576, "8 Mbit"},
    {4, 1310720, "10 Mbit"},  {5, 1572864, "12 Mbit"},  {6, 2097152, "16 Mbit"},  {7, 2621440, "20 Mbit"},
    {8, 3145728, "24 Mbit"},  {9, 4194304, "32 Mbit"},  {10, 5242880, "40 Mbit"}, {11, 6291456, "48 Mbit"},
    {12, 12582912, "96 Mbit"},
};

// Whole multiples of the driver's 2 KiB save chunk.
static const ComboEntry32 sfc_ram_sizes[] = {
    {0, 2048, "16 Kbit"},   {1, 4096, "32 Kbit"},   {2, 8192, "64 Kbit"},  {3, 16384, "128 Kbit"},
    {4, 32768, "256 Kbit"}, {5, 65536, "512 Kbit"}, {6, 131072, "1 Mbit"},
};

// The page has no RAM-type list, so its RAM type slots and type-change handler are null and the
// second check box is hidden.
const OptionPage sfc_option_page = {
    sfc_system_id,     // system_id
    &sfc_widgets,      // widgets
    false,             // uses_second_box
    sfc_get_rom_size,  // rom_size
    sfc_get_mmc_type,  // mmc_type
    nullptr,           // ram_type
    sfc_get_ram_size,  // ram_size
    sfc_get_verify,    // verify
    sfc_set_rom_size,  // select_rom_size
    sfc_set_mmc_type,  // select_mmc_type
    nullptr,           // select_ram_type
    sfc_set_ram_size,  // select_ram_size
    nullptr,           // type_changed
    sfc_settings_init, // build
};

void sfc_settings_init()
{
    if (!page_ready(sfc_widgets))
        return;
    reset_verify_box(sfc_widgets);
    set_page_labels(sfc_widgets, "SYS TYPE:", "MMC TYPE:", "ROM SIZE:", "RAM SIZE:");
    append_texts<ComboEntry32>(sfc_widgets.combos[0], sfc_system);
    append_texts<ComboEntry32>(sfc_widgets.combos[1], sfc_mmc_types);
    append_texts<ComboEntry32>(sfc_widgets.combos[2], sfc_rom_sizes);
    // Appending in table order keeps box index and table index equal, which value_at and
    // select_value rely on.
    append_texts<ComboEntry32>(sfc_widgets.combos[3], sfc_ram_sizes);
}

int sfc_get_mmc_type()
{
    // Choosing SDD-1, at index 5, returns 6.
    return value_at<ComboEntry32>(sfc_widgets.combos[1], sfc_mmc_types);
}

int sfc_get_rom_size()
{
    // Example: 10 Mbit is at index 4 and reads as 1310720.
    return value_at<ComboEntry32>(sfc_widgets.combos[2], sfc_rom_sizes);
}

int sfc_get_ram_size()
{
    return value_at<ComboEntry32>(sfc_widgets.combos[3], sfc_ram_sizes);
}

int sfc_get_verify()
{
    return check_value(sfc_widgets.verify_box);
}

void sfc_set_mmc_type(int value)
{
    select_value<ComboEntry32>(sfc_widgets.combos[1], sfc_mmc_types, value);
}

void sfc_set_rom_size(int value)
{
    // select_value only scans items the box holds, so a call before the build changes nothing.
    select_value<ComboEntry32>(sfc_widgets.combos[2], sfc_rom_sizes, value);
}

void sfc_set_ram_size(int value)
{
    select_value<ComboEntry32>(sfc_widgets.combos[3], sfc_ram_sizes, value);
}
