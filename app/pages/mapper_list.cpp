/*
 * Keeps the mapper-script files (*.nut) found in a folder as fixed-size ComboEntry32 records for
 * an option list, with the full names in a parallel list. list_mapper_scripts reads and sorts the
 * names, and rebuild_mapper_records replaces both lists from them. mapper_script_name maps a
 * record index back to its full file name.
 */
#include "app/pages/mapper_list.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

ComboEntry32 *mapper_records = nullptr;
int mapper_record_count = 0;

static QStringList mapper_full_names; // whole names, parallel to mapper_records
static QString mapper_folder_override;

bool mapper_name_less(const QString &a, const QString &b)
{
    // Shorter names sort first, so 2.nut comes before 10.nut; names of equal length fall back to
    // plain string order.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b; // QString compares UTF-16 code units
}

QString cut_mapper_name(const QString &name)
{
    int end = 0;
    // Counts characters, not UTF-16 units: a surrogate pair counts once, so a name is never cut
    // between its two halves.
    for (int characters = 0; characters < mapper_name_limit && end < name.size(); ++characters) {
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return name.left(end);
}

int mapper_number(const QString &name)
{
    int i = 0;
    while (i < name.size() && name.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < name.size() && (name.at(i) == QLatin1Char('+') || name.at(i) == QLatin1Char('-'))) {
        negative = name.at(i) == QLatin1Char('-');
        ++i;
    }
    // The magnitude is clamped to the int32 range for its sign, so 99999999999 gives 2147483647
    // and -99999999999 gives -2147483648. Parsing stops at the first non-digit, e.g. 004_x.nut
    // gives 4.
    const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    int64_t magnitude = 0;
    for (; i < name.size() && name.at(i) >= QLatin1Char('0') && name.at(i) <= QLatin1Char('9'); ++i)
        magnitude = std::min(limit, magnitude * 10 + (name.at(i).unicode() - '0'));
    return int(negative ? -magnitude : magnitude);
}

QByteArray utf8_prefix(const QString &text, int max_bytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max_bytes)
        return bytes;
    int end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) so the cut falls between characters.
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

QString mapper_folder()
{
    if (!mapper_folder_override.isEmpty())
        return mapper_folder_override;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/");
}

void set_mapper_folder(const QString &folder)
{
    mapper_folder_override = folder;
}

QStringList list_mapper_scripts(const QString &folder)
{
    // Files and folders alike; hidden and system entries left out; the filter ignores letter case.
    QStringList names = QDir(folder).entryList({QStringLiteral("*.nut")},
                                               QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), mapper_name_less);
    return names;
}

bool rebuild_mapper_records(const QStringList &names)
{
    // The old arrays are dropped first, so if allocation fails the list is left empty with a count
    // of 0.
    delete[] mapper_records;
    mapper_records = nullptr;
    mapper_record_count = 0;
    mapper_full_names.clear();
    if (names.isEmpty())
        return true;
    mapper_records = new (std::nothrow) ComboEntry32[size_t(names.size())];
    if (!mapper_records)
        return false;
    for (int i = 0; i < names.size(); ++i) {
        const QString shown = cut_mapper_name(names.at(i));
        ComboEntry32 &record = mapper_records[i];
        record.index = i;
        // The number is parsed from the cut display name. The text field is zero-filled, then
        // takes at most mapper_text_limit UTF-8 bytes ending on a character boundary.
        record.value = mapper_number(shown);
        const QByteArray text = utf8_prefix(shown, mapper_text_limit);
        std::memset(record.text, 0, sizeof record.text);
        std::memcpy(record.text, text.constData(), size_t(text.size()));
    }
    mapper_record_count = names.size();
    mapper_full_names = names;
    return true;
}

QString mapper_script_name(int index)
{
    // Out-of-range indexes, including -1, give an empty name.
    if (index < 0 || index >= mapper_full_names.size())
        return QString();
    return mapper_full_names.at(index);
}
