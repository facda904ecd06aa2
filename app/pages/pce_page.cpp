/*
 * Builds the PCE page from four fixed lists with the shared combo helpers, without the RAM-type
 * code. The second list picks the MMC type, and the fourth holds only one RAM size. The settings
 * box gets the getters and selectors for MMC type, ROM size, RAM size and verify. The RAM type
 * slots stay null.
 */
#include "app/pages/pce_page.h"

#include "app/pages/combo_entry.h"
#include "app/pages/option_list.h"

PageWidgets pce_widgets;

static const ComboEntry pce_system[] = {{0, 0, "PCE"}};
// The getter returns the second field, so Street Fighter reads as 2.
static const ComboEntry pce_mmc_types[] = {{0, 1, "NORMAL"}, {1, 2, "Street Fighter"}, {2, 3, "TenNoKoeBank"}};
// Byte counts of the named sizes, e.g. 3 Mbit is 393216 bytes.
static const ComboEntry pce_rom_sizes[] = {
    {0, 32768, "256 Kbit"}, {1, 131072, "1 Mbit"}, {2, 262144, "2 Mbit"},  {3, 393216, "3 Mbit"},
    {4, 524288, "4 Mbit"},  {5, 786432, "6 Mbit"}, {6, 1048576, "8 Mbit"}, {7, 2621440, "20 Mbit"},
};
// 64 Kbit is 8192 bytes, the only size offered.
static const ComboEntry pce_ram_sizes[] = {{0, 8192, "64 Kbit"}};

const OptionPage pce_option_page = {
    pce_system_id,     // system_id
    &pce_widgets,      // widgets
    false,             // uses_second_box
    pce_get_rom_size,  // rom_size
    pce_get_mmc_type,  // mmc_type
    nullptr,           // ram_type
    pce_get_ram_size,  // ram_size
    pce_get_verify,    // verify
    pce_set_rom_size,  // select_rom_size
    pce_set_mmc_type,  // select_mmc_type
    nullptr,           // select_ram_type
    pce_set_ram_size,  // select_ram_size
    nullptr,           // type_changed
    pce_settings_init, // build
};

void pce_settings_init()
{
    if (!page_ready(pce_widgets))
        return;
    reset_verify_box(pce_widgets);
    set_page_labels(pce_widgets, "SYS TYPE:", "MMC TYPE:", "ROM SIZE:", "RAM SIZE:");
    // The system box holds one item and has no getter.
    append_texts<ComboEntry>(pce_widgets.combos[0], pce_system);
    append_texts<ComboEntry>(pce_widgets.combos[1], pce_mmc_types);
    append_texts<ComboEntry>(pce_widgets.combos[2], pce_rom_sizes);
    append_texts<ComboEntry>(pce_widgets.combos[3], pce_ram_sizes);
}

int pce_get_mmc_type()
{
    // Returns -1 before the page is built or while the box is empty.
    return value_at<ComboEntry>(pce_widgets.combos[1], pce_mmc_types);
}

int pce_get_rom_size()
{
    return value_at<ComboEntry>(pce_widgets.combos[2], pce_rom_sizes);
}

int pce_get_ram_size()
{
    return value_at<ComboEntry>(pce_widgets.combos[3], pce_ram_sizes);
}

int pce_get_verify()
{
    return check_value(pce_widgets.verify_box);
}

void pce_set_mmc_type(int value)
{
    select_value<ComboEntry>(pce_widgets.combos[1], pce_mmc_types, value);
}

void pce_set_rom_size(int value)
{
    // Leaves the selection as it is when no ROM size has this value, e.g. 65536.
    select_value<ComboEntry>(pce_widgets.combos[2], pce_rom_sizes, value);
}

// The list holds one size, which is always current; scanning it like the others changes nothing.
void pce_set_ram_size(int value)
{
    select_value<ComboEntry>(pce_widgets.combos[3], pce_ram_sizes, value);
}
