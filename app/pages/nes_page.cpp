/*
 * Builds the NES/FC page by hand: a mapper list read from the script folder, fixed RAM, PRG and
 * CHR size lists, and the phi2 check box. The settings box is offered only the verify getter and
 * the builder. The mapper, sizes and phi2 sync are exported as nes_get_* functions instead. Box
 * i's items line up with the record tables, and for the mapper box with mapper_records.
 */
#include "app/pages/nes_page.h"

#include "app/pages/combo_entry.h"
#include "app/pages/mapper_list.h"
#include "app/pages/option_list.h"

PageWidgets nes_widgets;

// NONE has value 0, so a board without save RAM reads as size 0.
static const ComboEntry32 nes_ram_sizes[] = {{0, 0, "NONE"}, {1, 8192, "8 KB"}, {2, 16384, "16 KB"}, {3, 32768, "32 KB"}};

static const ComboEntry32 nes_prg_sizes[] = {
    {0, 16384, "16 KB"},   {1, 32768, "32 KB"},   {2, 65536, "64 KB"},     {3, 131072, "128 KB"},
    {4, 262144, "256 KB"}, {5, 524288, "512 KB"}, {6, 1048576, "1024 KB"}, {7, 2097152, "2048 KB"},
};

static const ComboEntry32 nes_chr_sizes[] = {
    {0, 0, "NONE/CHR-RAM"}, {1, 8192, "8 KB"},     {2, 16384, "16 KB"},   {3, 32768, "32 KB"},
    {4, 65536, "64 KB"},    {5, 131072, "128 KB"}, {6, 262144, "256 KB"}, {7, 524288, "512 KB"},
    {8, 1048576, "1024 KB"},
};

const OptionPage nes_option_page = {
    nes_system_id,     // system_id
    &nes_widgets,      // widgets
    true,              // uses_second_box
    nullptr,           // rom_size
    nullptr,           // mmc_type
    nullptr,           // ram_type
    nullptr,           // ram_size
    nes_get_verify,    // verify
    nullptr,           // select_rom_size
    nullptr,           // select_mmc_type
    nullptr,           // select_ram_type
    nullptr,           // select_ram_size
    nullptr,           // type_changed
    nes_settings_init, // build
};

// Each record gets one item in the same order, so the box's current index also indexes
// mapper_records. When the rebuild fails the count is 0 and the box stays empty.
static void fill_mapper_list(QComboBox *combo)
{
    rebuild_mapper_records(list_mapper_scripts(mapper_folder()));
    for (int i = 0; i < mapper_record_count; ++i)
        combo->addItem(cut_mapper_name(mapper_script_name(i)));
}

void nes_settings_init()
{
    // This page is the only one here that needs the second box, which it gets because
    // uses_second_box is true.
    if (!page_ready(nes_widgets) || !nes_widgets.second_box)
        return;
    reset_verify_box(nes_widgets);
    nes_widgets.second_box->setText(QStringLiteral("Synchronize phi2 dump."));
    nes_widgets.second_box->show();
    // Each build starts the phi2 option unticked.
    nes_widgets.second_box->setChecked(false);
    set_page_labels(nes_widgets, "MMC TYPE:", "RAM SIZE:", "PRG SIZE:", "CHR SIZE:");
    fill_mapper_list(nes_widgets.combos[0]);
    append_texts<ComboEntry32>(nes_widgets.combos[1], nes_ram_sizes);
    append_texts<ComboEntry32>(nes_widgets.combos[2], nes_prg_sizes);
    append_texts<ComboEntry32>(nes_widgets.combos[3], nes_chr_sizes);
}

static int current_mapper()
{
    if (!nes_widgets.combos[0])
        return -1;
    const int index = nes_widgets.combos[0]->currentIndex();
    // An empty box gives -1, and so does an index with no record behind it.
    return index < mapper_record_count ? index : -1;
}

QByteArray nes_get_mapper_name()
{
    return mapper_script_name(current_mapper()).toUtf8();
}

int nes_get_mapper_number()
{
    const int index = current_mapper();
    // With no script chosen the number is 0.
    return index < 0 ? 0 : mapper_records[index].value;
}

int nes_get_ram_size()
{
    return value_at<ComboEntry32>(nes_widgets.combos[1], nes_ram_sizes);
}

int nes_get_prg_size()
{
    return value_at<ComboEntry32>(nes_widgets.combos[2], nes_prg_sizes);
}

int nes_get_chr_size()
{
    return value_at<ComboEntry32>(nes_widgets.combos[3], nes_chr_sizes);
}

int nes_get_phi2_sync()
{
    return check_value(nes_widgets.second_box);
}

int nes_get_verify()
{
    return check_value(nes_widgets.verify_box);
}
