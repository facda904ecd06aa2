/*
 * Runs the MD/GEN page on the shared RAM-type code: md_page gathers its tables, and each getter,
 * setter and the type-change handler passes md_page or md_widgets to that code. md_option_page
 * puts these functions into the settings box's slots. The box fills md_widgets before it calls
 * md_settings_init, so until then every getter returns -1 and every setter does nothing.
 */
#include "app/pages/md_page.h"

#include "app/pages/ram_type_page.h"

PageWidgets md_widgets;

// The first field counts from 0 in list order and the getters return the second, so choosing SSF2
// reads as 2.
static const ComboEntry md_mmc_types[] = {{0, 1, "NORMAL"}, {1, 2, "SSF2"}};

static const ComboEntry md_ram_types[] = {{0, 1, "SRAM"}, {1, 2, "EEP"}, {2, 3, "FRAM"}};

// These values are the byte counts their texts name: 5 Mbit is 5 × 131072 = 655360 bytes.
static const ComboEntry md_rom_sizes[] = {
    {0, 131072, "1 Mbit"},   {1, 262144, "2 Mbit"},   {2, 524288, "4 Mbit"},    {3, 655360, "5 Mbit"},
    {4, 786432, "6 Mbit"},   {5, 1048576, "8 Mbit"},  {6, 1310720, "10 Mbit"},  {7, 1572864, "12 Mbit"},
    {8, 2097152, "16 Mbit"}, {9, 2621440, "20 Mbit"}, {10, 3145728, "24 Mbit"}, {11, 3407872, "26 Mbit"},
    {12, 4194304, "32 Mbit"}, {13, 5242880, "40 Mbit"},
};

// The SRAM and EEP values are the device's, not the byte counts their texts name.
static const ComboEntry md_sram_sizes[] = {{0, 16384, "64 Kbit"}, {1, 65536, "256 Kbit"}};
static const ComboEntry md_eep_sizes[] = {{0, 512, "1 Kbit"}};
static const ComboEntry md_fram_sizes[] = {{0, 1024, "8 Kbit"}};

// Sizes are found by RAM type value, not by list position: choosing EEP (value 2) fills RAM SIZE
// with its one 1 Kbit entry.
static const RamSizes md_sizes_by_type[] = {{1, md_sram_sizes}, {2, md_eep_sizes}, {3, md_fram_sizes}};

static const RamTypePage md_page = {
    &md_widgets, "MMC TYPE:", md_mmc_types, md_ram_types, md_rom_sizes, md_sizes_by_type,
};

const OptionPage md_option_page = {
    md_system_id,        // system_id
    &md_widgets,         // widgets
    false,               // uses_second_box
    md_get_rom_size,     // rom_size
    md_get_mmc_type,     // mmc_type
    md_get_ram_type,     // ram_type
    md_get_ram_size,     // ram_size
    md_get_verify,       // verify
    md_set_rom_size,     // select_rom_size
    nullptr,             // select_mmc_type
    md_set_ram_type,     // select_ram_type
    md_set_ram_size,     // select_ram_size
    md_ram_type_changed, // type_changed
    md_settings_init,    // build
};

void md_settings_init()
{
    build_ram_type_page(md_page, md_ram_type_changed);
}

int md_get_mmc_type()
{
    // The MMC types are this page's first_items in combos[0]; an empty or cleared box yields -1.
    return value_at(md_widgets.combos[0], OptionList<ComboEntry>(md_mmc_types));
}

int md_get_rom_size()
{
    return value_at(md_widgets.combos[2], md_page.rom_sizes);
}

int md_get_ram_type()
{
    return current_ram_type(md_page);
}

int md_get_ram_size()
{
    return current_ram_size(md_page);
}

int md_get_verify()
{
    return check_value(md_widgets.verify_box);
}

void md_set_rom_size(int value)
{
    select_value(md_widgets.combos[2], md_page.rom_sizes, value);
}

void md_set_ram_type(int value)
{
    select_ram_type(md_page, value);
}

void md_set_ram_size(int value)
{
    select_ram_size(md_page, value);
}

void md_ram_type_changed(int index)
{
    // The index is a position in md_ram_types: index 2 gives value 3, which fills RAM SIZE with
    // the FRAM list.
    refill_ram_sizes(md_page, index);
}
