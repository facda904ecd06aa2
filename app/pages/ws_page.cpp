/*
 * Runs the WS/WSC page on the shared RAM-type code: ws_page gathers its tables, and every exported
 * function passes it to that code. Only SRAM and EEP are offered, and the first box shows the
 * system alone. The settings box connects ws_ram_type_changed to the RAM type box before the
 * builder runs. Picking a type therefore refills the RAM SIZE list.
 */
#include "app/pages/ws_page.h"

#include "app/pages/ram_type_page.h"

PageWidgets ws_widgets;

static const ComboEntry ws_system[] = {{0, 0, "WS/WSC"}};

// Values 1 and 2 are the keys into ws_sizes_by_type.
static const ComboEntry ws_ram_types[] = {{0, 1, "SRAM"}, {1, 2, "EEP"}};

// Byte counts of the named sizes, e.g. 48 Mbit is 6291456 bytes.
static const ComboEntry ws_rom_sizes[] = {
    {0, 131072, "1 Mbit"},   {1, 262144, "2 Mbit"},   {2, 524288, "4 Mbit"},    {3, 1048576, "8 Mbit"},
    {4, 2097152, "16 Mbit"}, {5, 3145728, "24 Mbit"}, {6, 4194304, "32 Mbit"},  {7, 6291456, "48 Mbit"},
    {8, 8388608, "64 Mbit"}, {9, 16777216, "128 Mbit"},
};

// Byte counts of the named sizes: 1024 Kbit is 131072 bytes.
static const ComboEntry ws_sram_sizes[] = {
    {0, 8192, "64 Kbit"}, {1, 32768, "256 Kbit"}, {2, 131072, "1024 Kbit"}, {3, 262144, "2048 Kbit"},
    {4, 524288, "4096 Kbit"},
};
// The last two values are the device's, not the byte counts their texts name.
static const ComboEntry ws_eep_sizes[] = {{0, 128, "1 Kbit"}, {1, 2048, "8 Kbit"}, {2, 4096, "16 Kbit"}};

static const RamSizes ws_sizes_by_type[] = {{1, ws_sram_sizes}, {2, ws_eep_sizes}};

static const RamTypePage ws_page = {
    &ws_widgets, "SYS TYPE:", ws_system, ws_ram_types, ws_rom_sizes, ws_sizes_by_type,
};

const OptionPage ws_option_page = {
    ws_system_id,        // system_id
    &ws_widgets,         // widgets
    false,               // uses_second_box
    ws_get_rom_size,     // rom_size
    nullptr,             // mmc_type
    ws_get_ram_type,     // ram_type
    ws_get_ram_size,     // ram_size
    ws_get_verify,       // verify
    ws_set_rom_size,     // select_rom_size
    nullptr,             // select_mmc_type
    ws_set_ram_type,     // select_ram_type
    ws_set_ram_size,     // select_ram_size
    ws_ram_type_changed, // type_changed
    ws_settings_init,    // build
};

void ws_settings_init()
{
    // The build selects SRAM (value 1) first, so RAM SIZE starts with the five SRAM sizes.
    build_ram_type_page(ws_page, ws_ram_type_changed);
}

int ws_get_rom_size()
{
    return value_at(ws_widgets.combos[2], ws_page.rom_sizes);
}

int ws_get_ram_type()
{
    return current_ram_type(ws_page);
}

int ws_get_ram_size()
{
    // The size is looked up in the list of the RAM type now selected, so one box index can mean
    // different sizes per type.
    return current_ram_size(ws_page);
}

int ws_get_verify()
{
    return check_value(ws_widgets.verify_box);
}

void ws_set_rom_size(int value)
{
    select_value(ws_widgets.combos[2], ws_page.rom_sizes, value);
}

void ws_set_ram_type(int value)
{
    select_ram_type(ws_page, value);
}

void ws_set_ram_size(int value)
{
    select_ram_size(ws_page, value);
}

void ws_ram_type_changed(int index)
{
    // Index 1 is EEP, which fills RAM SIZE with its three entries.
    refill_ram_sizes(ws_page, index);
}
