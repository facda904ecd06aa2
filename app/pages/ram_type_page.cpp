/*
 * Shared code for the pages whose second box picks a RAM type. Box 1 lists the types; box 3 lists
 * the sizes of the current type. The sizes come from sizes_by_type, looked up by type value. The
 * builder selects the first type and refills the sizes. Later getters and selectors go through the
 * same lookup, so box 3's indices always refer to the current type's table.
 */
#include "app/pages/ram_type_page.h"

static OptionList<ComboEntry> sizes_of_type(const RamTypePage &page, int type)
{
    for (const RamSizes &sizes : page.sizes_by_type) {
        if (sizes.type == type)
            return sizes.sizes;
    }
    // An unknown type yields an empty list, so nothing is appended and value_at returns -1.
    return {};
}

// The RAM type every build starts with.
static const int first_ram_type = 1;

void build_ram_type_page(const RamTypePage &page, void (*type_changed)(int index))
{
    const PageWidgets &w = *page.widgets;
    if (!page_ready(w))
        return;
    reset_verify_box(w);
    set_page_labels(w, page.first_label, "RAM TYPE:", "ROM SIZE:", "RAM SIZE:");
    append_texts(w.combos[0], page.first_items);
    append_texts(w.combos[1], page.ram_types); // the first type appended already fills RAM SIZE
    append_texts(w.combos[2], page.rom_sizes);
    select_value(w.combos[1], page.ram_types, first_ram_type);
    // Called explicitly so the size list is filled even when the selection did not change; refill
    // clears first, so the items are not doubled.
    for (int i = 0; i < page.ram_types.count; ++i) {
        if (page.ram_types.entries[i].value == first_ram_type)
            type_changed(i);
    }
}

void refill_ram_sizes(const RamTypePage &page, int index)
{
    QComboBox *sizes = page.widgets->combos[3];
    if (!sizes)
        return;
    // Cleared before the range check, so -1 from a cleared type box leaves RAM SIZE empty.
    sizes->clear();
    if (index < 0 || index >= page.ram_types.count)
        return;
    append_texts(sizes, sizes_of_type(page, page.ram_types.entries[index].value));
}

int current_ram_type(const RamTypePage &page)
{
    return value_at(page.widgets->combos[1], page.ram_types);
}

int current_ram_size(const RamTypePage &page)
{
    return value_at(page.widgets->combos[3], sizes_of_type(page, current_ram_type(page)));
}

void select_ram_type(const RamTypePage &page, int value)
{
    select_value(page.widgets->combos[1], page.ram_types, value);
}

void select_ram_size(const RamTypePage &page, int value)
{
    select_value(page.widgets->combos[3], sizes_of_type(page, current_ram_type(page)), value);
}
