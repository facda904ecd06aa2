#pragma once
// The pages whose second list picks a RAM type and whose fourth list shows the sizes of that type
// (N64, WS/WSC, MD/GEN): one piece of code over each page's tables.

#include "app/pages/combo_entry.h"
#include "app/pages/option_list.h"
#include "app/pages/page_widgets.h"

struct RamSizes
{
    int type;
    OptionList<ComboEntry> sizes;
};

struct RamTypePage
{
    PageWidgets *widgets;
    const char *first_label;
    OptionList<ComboEntry> first_items; // the system's one item, or its MMC types
    OptionList<ComboEntry> ram_types;
    OptionList<ComboEntry> rom_sizes;
    OptionList<RamSizes> sizes_by_type;
};

void build_ram_type_page(const RamTypePage &page, void (*type_changed)(int index));

// Refills the RAM SIZE list for the RAM type at this index; outside the type table it stays empty.
void refill_ram_sizes(const RamTypePage &page, int index);

int current_ram_type(const RamTypePage &page);
int current_ram_size(const RamTypePage &page);
void select_ram_type(const RamTypePage &page, int value);
// Searches only the sizes of the RAM type now selected.
void select_ram_size(const RamTypePage &page, int value);
