#pragma once
// What the settings box does for one system id: which widget block it fills, which functions go into
// the provider slots, and the builder it calls last.

#include "app/pages/page_widgets.h"
#include "app/settings.h"
#include "app/system_table.h"

struct OptionPage
{
    SystemId system_id;
    PageWidgets *widgets;
    bool uses_second_box; // the block also gets the second check box; the builder decides if it shows

    Settings::Getter rom_size;
    Settings::Getter mmc_type;
    Settings::Getter ram_type;
    Settings::Getter ram_size;
    Settings::Getter verify;
    Settings::Selector select_rom_size;
    Settings::Selector select_mmc_type;
    Settings::Selector select_ram_type;
    Settings::Selector select_ram_size;
    Settings::Selector type_changed; // set: the second combo box's index changes reach it

    void (*build)();
};
