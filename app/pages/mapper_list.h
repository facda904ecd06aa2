#pragma once
// The mapper scripts of the NES/FC page: the "*.nut" files of the "mapper" folder beside the program.

#include "app/pages/combo_entry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// One record per listed script, in list order; rebuilt by every build of the NES/FC page.
extern ComboEntry32 *mapper_records;
extern int mapper_record_count;

// The list shows this many characters of each file name.
constexpr int mapper_name_limit = 14;
// A record's text holds at most this many bytes of the shown name.
constexpr int mapper_text_limit = 30;

// Shorter names first; names of one length by UTF-16 code unit, letter case counting.
bool mapper_name_less(const QString &a, const QString &b);

// The first mapper_name_limit characters; a surrogate pair counts as one character and is never split.
QString cut_mapper_name(const QString &name);

// The number at the start of a name: leading blanks, an optional sign, decimal digits; 0 without digits,
// clamped to the 32-bit range.
int mapper_number(const QString &name);

// The leading bytes of the UTF-8 form that fit max_bytes, ending on a character boundary.
QByteArray utf8_prefix(const QString &text, int max_bytes);

// The folder scripts are listed from: the program's folder + "/mapper/" unless tests point it elsewhere.
QString mapper_folder();
void set_mapper_folder(const QString &folder); // empty: back to the program's folder

// The script names of a folder in list order (none when it is missing).
QStringList list_mapper_scripts(const QString &folder);

// Replaces the records with those of these names (already in list order). False when the memory for
// the records could not be had: the list is then empty.
bool rebuild_mapper_records(const QStringList &names);

// The whole file name of a listed script (the list shows it cut); empty outside the list.
QString mapper_script_name(int index);
