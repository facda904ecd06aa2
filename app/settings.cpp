/*
 * Holds one shared set of four labels, four combo boxes and two check boxes, laid out in four
 * columns. set_zurazi turns this set into a system's page. It clears the widgets, hands their
 * pointers to that page's block and copies the page's functions into the provider slots. It may
 * connect the type box, then runs the builder. The destructor blanks every block still pointing at
 * these widgets.
 */
#include "app/settings.h"

#include "app/pages/option_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

Settings::Settings(QWidget *parent) : QGroupBox(tr("Settings"), parent)
{
    for (QVBoxLayout *&column : column_layouts)
        column = new QVBoxLayout;
    columns_row = new QHBoxLayout;
    checks_row = new QHBoxLayout;
    outer_layout = new QVBoxLayout;

    labels[0] = new QLabel(tr("SYS TYPE:"), this);
    labels[1] = new QLabel(tr("MMC TYPE:"), this);
    labels[2] = new QLabel(tr("ROM SIZE:"), this);
    labels[3] = new QLabel(tr("RAM SIZE:"), this);
    for (QComboBox *&combo : combos)
        combo = new QComboBox(this);
    verify_box = new QCheckBox(tr("Verify 1"), this);
    second_box = new QCheckBox(tr("Verify 2"), this);

    // Columns: labels 1-2, combos 1-2, labels 3-4, combos 3-4.
    column_layouts[0]->addWidget(labels[0]);
    column_layouts[0]->addWidget(labels[1]);
    column_layouts[1]->addWidget(combos[0]);
    column_layouts[1]->addWidget(combos[1]);
    column_layouts[2]->addWidget(labels[2]);
    column_layouts[2]->addWidget(labels[3]);
    column_layouts[3]->addWidget(combos[2]);
    column_layouts[3]->addWidget(combos[3]);
    for (QVBoxLayout *column : column_layouts)
        columns_row->addLayout(column);
    checks_row->addWidget(verify_box);
    checks_row->addWidget(second_box);
    outer_layout->addLayout(columns_row);
    outer_layout->addLayout(checks_row);
    setLayout(outer_layout);

    // All slots start null, so no provider is reachable until a page is chosen.
    clear_provider_slots();
}

// The pages' blocks must not outlive the widgets they point at.
Settings::~Settings()
{
    disconnect(type_change_connection);
    for (const OptionPage *page : option_pages) {
        // Blocks filled earlier are not cleared on a switch, so every block holding this verify
        // box is blanked; page_ready then fails for each.
        if (page->widgets->verify_box == verify_box)
            *page->widgets = PageWidgets{};
    }
}

void Settings::clear_provider_slots()
{
    rom_size_fn = nullptr;
    mmc_type_fn = nullptr;
    ram_type_fn = nullptr;
    ram_size_fn = nullptr;
    verify_fn = nullptr;
    select_rom_size_fn = nullptr;
    select_mmc_type_fn = nullptr;
    select_ram_type_fn = nullptr;
    select_ram_size_fn = nullptr;
    type_changed_fn = nullptr;
}

void Settings::set_zurazi(int system_id)
{
    // Clearing the second combo box while the old page's handler is still installed hands it -1.
    for (int k = 0; k < 4; ++k) {
        if (combos[k]->count() > 0)
            combos[k]->clear();
        // Placeholder text that a page's builder replaces; an unknown system keeps it.
        labels[k]->setText(QStringLiteral("XXX XXXX:"));
    }
    clear_provider_slots();
    verify_box->setText(QStringLiteral("Verify."));
    second_box->setText(QStringLiteral("Verify."));
    // Dropping the old connection keeps repeated switches from stacking connections, which would
    // call set_cb3 once per connection.
    disconnect(type_change_connection);

    const OptionPage *page = option_page_for(system_id);
    if (!page) {
        // Unknown system: boxes empty, all slots null, both check boxes shown with placeholder
        // text.
        second_box->show();
        return;
    }
    *page->widgets = PageWidgets{{labels[0], labels[1], labels[2], labels[3]},
                                 {combos[0], combos[1], combos[2], combos[3]},
                                 verify_box,
                                 page->uses_second_box ? second_box : nullptr};
    // A page that uses the second box gets it hidden or shown by its builder; the NES builder
    // shows it.
    if (!page->uses_second_box)
        second_box->hide();

    rom_size_fn = page->rom_size;
    mmc_type_fn = page->mmc_type;
    ram_type_fn = page->ram_type;
    ram_size_fn = page->ram_size;
    verify_fn = page->verify;
    select_rom_size_fn = page->select_rom_size;
    select_mmc_type_fn = page->select_mmc_type;
    select_ram_type_fn = page->select_ram_type;
    select_ram_size_fn = page->select_ram_size;
    type_changed_fn = page->type_changed;

    // Connected before the builder runs, so its first RAM type already fills the size list.
    if (page->type_changed) {
        // The handle is kept so the next switch and the destructor can disconnect exactly this
        // connection.
        type_change_connection = connect(combos[1], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                                         &Settings::set_cb3);
    }
    // Called last, after the block and slots are set, because builders check page_ready and read
    // the block.
    page->build();
}

void Settings::set_cb3(int index)
{
    // Does nothing between clear_provider_slots and the next page that has a handler.
    if (type_changed_fn)
        type_changed_fn(index);
}
