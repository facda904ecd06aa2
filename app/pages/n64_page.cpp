/*
 * Runs the N64 page on the shared RAM-type code: n64_page gathers its tables, and each exported
 * function passes it to that code. The first box only shows the system, so the MMC getter and
 * selector slots stay null. Getters return -1 and setters do nothing until the settings box has
 * filled n64_widgets and built the page.
 */
#include "app/pages/n64_page.h"

#include "app/pages/ram_type_page.h"

PageWidgets n64_widgets;

// A single fixed item; no getter reads it back.
static const ComboEntry n64_system[] = {{0, 0, "N64"}};

static const ComboEntry n64_ram_types[] = {{0, 1, "SRAM"}, {1, 2, "EEP"}, {2, 3, "FLASH RAM"}};

// Byte counts of the named sizes, e.g. 2 Mbit is 262144 bytes and 512 Mbit is 67108864.
static const ComboEntry n64_rom_sizes[] = {
    {0, 262144, "2 Mbit"},     {1, 4194304, "32 Mbit"},   {2, 8388608, "64 Mbit"},
    {3, 12582912, "96 Mbit"},  {4, 16777216, "128 Mbit"}, {5, 20971520, "160 Mbit"},
    {6, 33554432, "256 Mbit"}, {7, 41943040, "320 Mbit"}, {8, 67108864, "512 Mbit"},
};

static const ComboEntry n64_sram_sizes[] = {
    {0, 32768, "256 Kbit"}, {1, 65536, "512 Kbit"}, {2, 131072, "1 Mbit"}, {3, 262144, "2 Mbit"}, {4, 524288, "4 Mbit"},
};
static const ComboEntry n64_eep_sizes[] = {{0, 512, "4 Kbit"}, {1, 2048, "16 Kbit"}};
static const ComboEntry n64_flash_ram_sizes[] = {{0, 131072, "1 Mbit"}};

// The type values 1 to 3 must match those in n64_ram_types, since lookup goes by value.
static const RamSizes n64_sizes_by_type[] = {{1, n64_sram_sizes}, {2, n64_eep_sizes}, {3, n64_flash_ram_sizes}};

static const RamTypePage n64_page = {
    &n64_widgets, "SYS TYPE:", n64_system, n64_ram_types, n64_rom_sizes, n64_sizes_by_type,
};

const OptionPage n64_option_page = {
    n64_system_id,        // system_id
    &n64_widgets,         // widgets
    false,                // uses_second_box
    n64_get_rom_size,     // rom_size
    nullptr,              // mmc_type
    n64_get_ram_type,     // ram_type
    n64_get_ram_size,     // ram_size
    n64_get_verify,       // verify
    n64_set_rom_size,     // select_rom_size
    nullptr,              // select_mmc_type
    n64_set_ram_type,     // select_ram_type
    n64_set_ram_size,     // select_ram_size
    n64_ram_type_changed, // type_changed
    n64_settings_init,    // build
};

void n64_settings_init()
{
    build_ram_type_page(n64_page, n64_ram_type_changed);
}

int n64_get_rom_size()
{
    // ROM SIZE is the third box.
    return value_at(n64_widgets.combos[2], n64_page.rom_sizes);
}

int n64_get_ram_type()
{
    return current_ram_type(n64_page);
}

int n64_get_ram_size()
{
    return current_ram_size(n64_page);
}

int n64_get_verify()
{
    return check_value(n64_widgets.verify_box);
}

void n64_set_rom_size(int value)
{
    select_value(n64_widgets.combos[2], n64_page.rom_sizes, value);
}

void n64_set_ram_type(int value)
{
    select_ram_type(n64_page, value);
}

void n64_set_ram_size(int value)
{
    select_ram_size(n64_page, value);
}

// Index 2 of the type list is FLASH RAM (value 3), whose size list has one 1 Mbit entry.
void n64_ram_type_changed(int index)
{
    refill_ram_sizes(n64_page, index);
}
