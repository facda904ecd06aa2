#pragma once
// A read-only option table and the combo-box operations every option page shares.

#include <QComboBox>
#include <QString>

#include <cstddef>

template <typename Entry>
struct OptionList
{
    const Entry *entries = nullptr;
    int count = 0;

    constexpr OptionList() = default;
    constexpr OptionList(const Entry *first, int size) : entries(first), count(size) {}
    template <std::size_t N>
    constexpr OptionList(const Entry (&table)[N]) : entries(table), count(int(N))
    {
    }

    const Entry *begin() const { return entries; }
    const Entry *end() const { return entries + count; }
};

// Appends the texts in table order, so item i of the box is record i of the table.
template <typename Entry>
void append_texts(QComboBox *combo, OptionList<Entry> list)
{
    if (!combo)
        return;
    for (const Entry &entry : list)
        combo->addItem(QString::fromUtf8(entry.text));
}

// The value of the record at the box's current index; -1 when there is none (empty box, page not built).
template <typename Entry>
int value_at(const QComboBox *combo, OptionList<Entry> list)
{
    if (!combo)
        return -1;
    const int index = combo->currentIndex();
    if (index < 0 || index >= list.count)
        return -1;
    return list.entries[index].value;
}

// Makes the first record with this value current; leaves the box alone when no record has it.
template <typename Entry>
void select_value(QComboBox *combo, OptionList<Entry> list, int value)
{
    if (!combo)
        return;
    for (int i = 0; i < list.count && i < combo->count(); ++i) {
        if (list.entries[i].value == value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}
