#pragma once
// Small readers of the settings box shared by the settings and option-page tests.

#include "app/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStringList>

namespace probe {

// One character per provider slot, in slot order: 1 installed, 0 empty.
inline QString installed_slots(const Settings &s)
{
    const bool filled[] = {
        s.rom_size_fn != nullptr,        s.mmc_type_fn != nullptr,        s.ram_type_fn != nullptr,
        s.ram_size_fn != nullptr,        s.verify_fn != nullptr,          s.select_rom_size_fn != nullptr,
        s.select_mmc_type_fn != nullptr, s.select_ram_type_fn != nullptr, s.select_ram_size_fn != nullptr,
        s.type_changed_fn != nullptr,
    };
    QString mask;
    for (bool f : filled)
        mask += f ? QLatin1Char('1') : QLatin1Char('0');
    return mask;
}

inline QString label_texts(const Settings &s)
{
    QStringList texts;
    for (const QLabel *label : s.labels)
        texts << label->text();
    return texts.join('|');
}

inline QString current_texts(const Settings &s)
{
    QStringList texts;
    for (const QComboBox *combo : s.combos)
        texts << combo->currentText();
    return texts.join('|');
}

inline QString item_texts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts.join('|');
}

inline QString item_counts(const Settings &s)
{
    QStringList counts;
    for (const QComboBox *combo : s.combos)
        counts << QString::number(combo->count());
    return counts.join('|');
}

// What a getter slot gives, -1 when the page left it empty (as the hand-over does).
inline int read_slot(Settings::Getter getter)
{
    return getter ? getter() : -1;
}

} // namespace probe
