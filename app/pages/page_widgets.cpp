/*
 * Shared helpers for a page's widget block; except page_ready and check_value, they expect the
 * block to be filled.
 */
#include "app/pages/page_widgets.h"

bool page_ready(const PageWidgets &widgets)
{
    for (int k = 0; k < 4; ++k) {
        if (!widgets.labels[k] || !widgets.combos[k])
            return false;
    }
    return widgets.verify_box != nullptr;
}

void set_page_labels(const PageWidgets &widgets, const char *first, const char *second, const char *third,
                     const char *fourth)
{
    const char *texts[4] = {first, second, third, fourth};
    // No null check here: builders call page_ready first, which guarantees all four labels exist.
    for (int k = 0; k < 4; ++k)
        widgets.labels[k]->setText(QString::fromUtf8(texts[k]));
}

void reset_verify_box(const PageWidgets &widgets)
{
    widgets.verify_box->setText(QStringLiteral("Verify the data after writing."));
    widgets.verify_box->show();
    widgets.verify_box->setChecked(false);
}

int check_value(const QCheckBox *box)
{
    if (!box)
        return -1;
    return box->isChecked() ? 1 : 0;
}
