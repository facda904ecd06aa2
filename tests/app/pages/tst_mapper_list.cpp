/*
 * Tests the mapper script list that feeds the NES page. It covers the name ordering, the number
 * read from the start of a name, the cut of long names for the combo and for the fixed-size record
 * text, and the folder listing. It also checks how the page built by set_zurazi fills combo 0 and
 * the mapper_records table that the nes_get_ getters read. Each test gets a fresh temporary
 * directory with an empty mapper subfolder, registered through set_mapper_folder in init, and a
 * new parent window for the Settings. Cleanup drops the window first and then clears the folder,
 * so no test sees another's scripts or widgets.
 */
#include "app/pages/mapper_list.h"
#include "app/pages/nes_page.h"
#include "app/settings.h"
#include "app/system_table.h"
#include "tests/app/settings_probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

void touch(const QString &path)
{
    // Creates an empty file. A failed open is recorded with the path and ends only this helper,
    // not the calling test.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// Joins the text of every record in the mapper_records table with '|', so the records compare
// against the same kind of string that probe::item_texts gives for the combo.
QString record_texts()
{
    QStringList texts;
    for (int i = 0; i < mapper_record_count; ++i)
        texts << QString::fromUtf8(mapper_records[i].text);
    return texts.join('|');
}

// The value field of each record, in record order, to compare with the numbers read from the
// names.
QVector<int> record_values()
{
    QVector<int> values;
    for (int i = 0; i < mapper_record_count; ++i)
        values << mapper_records[i].value;
    return values;
}

} // namespace

class TestMapperList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sort_order();
    void mapper_numbers_data();
    void mapper_numbers();
    void name_cuts_data();
    void name_cuts();
    void folder_listing();
    void missing_folder_gives_empty_list();
    void page_lists_the_folder();
    void long_name_is_shown_cut_and_handed_on_whole();
    void rebuild_sees_new_scripts();
    void nes_sizes_and_options();

private:
    // Recreated in init, so each test lists its own empty folder.
    std::unique_ptr<QTemporaryDir> dir;
    // Given to each new Settings as its parent; the test never deletes settings itself, and its
    // lifetime is left to this window.
    std::unique_ptr<QWidget> window;
    Settings *settings = nullptr;
    // Ends in a slash, so folder() + name is a file path as it stands.
    QString folder() const { return dir->path() + "/mapper/"; }
    void make_scripts(const QStringList &names);
};

void TestMapperList::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir(dir->path()).mkdir("mapper"));
    // Registered before any Settings exists, so the page built later lists this folder.
    set_mapper_folder(folder());
    window = std::make_unique<QWidget>();
    settings = new Settings(window.get());
}

void TestMapperList::cleanup()
{
    window.reset();
    // Cleared after the window is gone, so nothing later lists the deleted temporary directory.
    set_mapper_folder(QString());
}

void TestMapperList::make_scripts(const QStringList &names)
{
    for (const QString &name : names)
        touch(folder() + name);
}

void TestMapperList::sort_order()
{
    QStringList names = {"mmc1.nut", "100.nut", "MMC3.nut", "10.nut", "4.nut", "Mmc1.nut"};
    std::sort(names.begin(), names.end(), mapper_name_less);
    // Numbered names come first, in numeric order: 4, 10, 100 rather than the string order 10,
    // 100, 4. The rest follow in case-sensitive order with upper case first. Equal names are not
    // less than each other, as std::sort needs.
    QCOMPARE(names, QStringList({"4.nut", "10.nut", "100.nut", "MMC3.nut", "Mmc1.nut", "mmc1.nut"}));
    QVERIFY(!mapper_name_less("a.nut", "a.nut"));
}

void TestMapperList::mapper_numbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    // A name is read as leading blanks, an optional sign and ASCII digits up to the first other
    // character, clamped to int. A name with no digits gives 0.
    QTest::newRow("plain") << "4.nut" << 4;
    QTest::newRow("leading zeros") << "004_mmc3.nut" << 4;
    QTest::newRow("negative") << "-2.nut" << -2;
    QTest::newRow("plus") << "+7.nut" << 7;
    QTest::newRow("blanks first") << "  12.nut" << 12;
    QTest::newRow("letter first") << "mmc1.nut" << 0;
    QTest::newRow("sign only") << "-.nut" << 0;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    QTest::newRow("above range") << "99999999999999" << 2147483647;
    // Written as -2147483647 - 1 because 2147483648 does not fit in int before the minus is
    // applied.
    QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("below range") << "-9999999999999" << int(-2147483647 - 1);
    QTest::newRow("non-ASCII digit stops") << QString::fromUtf8("1\u0663.nut") << 1;
}

void TestMapperList::mapper_numbers()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(mapper_number(name), number);
}

void TestMapperList::name_cuts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("text_bytes");
    // text_bytes is the UTF-8 size of the shown text after utf8_prefix trims it to
    // mapper_text_limit.
    QTest::newRow("short") << "4.nut" << "4.nut" << 5;
    // A long ASCII name is cut to its first 14 characters, which is 14 bytes.
    QTest::newRow("long") << "a_long_mapper_name.nut" << "a_long_mapper_" << 14;
    // 14 three-byte characters: the list shows all 14, the record holds the 10 whole ones in 30 bytes.
    const QString wide = QString(16, QChar(0x3042));
    QTest::newRow("wide characters") << wide << wide.left(14) << 30;
    // A character outside the BMP is one character of two code units and is never split.
    const QString astral = QString("abcdefghijklm") + QString::fromUcs4(U"\U0001F600") + "x.nut";
    // The shown text holds 14 characters, the 13 letters and the emoji, which is 15 code units. In
    // UTF-8 that is 13 + 4 = 17 bytes.
    QTest::newRow("surrogate pair") << astral << astral.left(15) << 17;
}

void TestMapperList::name_cuts()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(int, text_bytes);
    QCOMPARE(cut_mapper_name(name), shown);
    // The record bytes come from the shown text, not the whole name, so the character cut and the
    // byte limit apply one after the other.
    const QByteArray text = utf8_prefix(shown, mapper_text_limit);
    QCOMPARE(text.size(), text_bytes);
    QVERIFY(shown.startsWith(QString::fromUtf8(text))); // no broken character at the end
}

void TestMapperList::folder_listing()
{
    make_scripts({"MMC3.nut", "4.NUT", ".hidden.nut", "readme.txt", "10.nut"});
    QVERIFY(QDir(folder()).mkdir("5.nut"));
    // Entries with a .nut suffix in any case are kept, the directory named 5.nut included. The
    // hidden .hidden.nut and readme.txt are dropped, and the result comes back in mapper_name_less
    // order.
    QCOMPARE(list_mapper_scripts(folder()), QStringList({"4.NUT", "5.nut", "10.nut", "MMC3.nut"}));
}

void TestMapperList::missing_folder_gives_empty_list()
{
    set_mapper_folder(dir->path() + "/nowhere/");
    settings->set_zurazi(nes_system_id);
    QCOMPARE(settings->combos[0]->count(), 0);
    QCOMPARE(mapper_record_count, 0);
    // With no records, the getters give number 0 and an empty name rather than failing.
    QCOMPARE(nes_get_mapper_number(), 0);
    QCOMPARE(nes_get_mapper_name(), QByteArray());
}

void TestMapperList::page_lists_the_folder()
{
    make_scripts({"4.nut", "10.nut", "100.nut", "MMC3.nut", "mmc1.nut"});
    settings->set_zurazi(nes_system_id);
    QCOMPARE(probe::item_texts(settings->combos[0]), QString("4.nut|10.nut|100.nut|MMC3.nut|mmc1.nut"));
    QCOMPARE(record_texts(), QString("4.nut|10.nut|100.nut|MMC3.nut|mmc1.nut"));
    // Names not starting with a number get value 0, so MMC3.nut and mmc1.nut share it. index holds
    // each record's own position.
    QCOMPARE(record_values(), QVector<int>({4, 10, 100, 0, 0}));
    for (int i = 0; i < mapper_record_count; ++i)
        QCOMPARE(mapper_records[i].index, i);
    // After the build, the first entry is current.
    QCOMPARE(nes_get_mapper_number(), 4);
    QCOMPARE(nes_get_mapper_name(), QByteArray("4.nut"));
    // Changing only the combo changes what the getters return, so the getters follow the combo's
    // current item.
    settings->combos[0]->setCurrentIndex(2);
    QCOMPARE(nes_get_mapper_number(), 100);
    QCOMPARE(nes_get_mapper_name(), QByteArray("100.nut"));
}

void TestMapperList::long_name_is_shown_cut_and_handed_on_whole()
{
    const QString wide = QString(14, QChar(0x00e9)) + ".nut"; // the shorter name: listed first
    make_scripts({"a_long_mapper_name.nut", wide});
    settings->set_zurazi(nes_system_id);
    QCOMPARE(probe::item_texts(settings->combos[0]), wide.left(14) + "|a_long_mapper_");
    QCOMPARE(QByteArray(mapper_records[0].text).size(), 28); // 14 two-byte characters fit
    QCOMPARE(QString::fromUtf8(mapper_records[1].text), QString("a_long_mapper_"));
    QCOMPARE(QString::fromUtf8(nes_get_mapper_name()), wide);
    settings->combos[0]->setCurrentIndex(1);
    // The name getter hands on the whole file name, although the combo and the record text show it
    // cut.
    QCOMPARE(nes_get_mapper_name(), QByteArray("a_long_mapper_name.nut"));
}

void TestMapperList::rebuild_sees_new_scripts()
{
    make_scripts({"10.nut"});
    settings->set_zurazi(nes_system_id);
    QCOMPARE(mapper_record_count, 1);
    settings->set_zurazi(sfc_system_id);
    QCOMPARE(mapper_record_count, 1); // another page leaves the list alone
    make_scripts({"2.nut", "7.nut"});
    settings->set_zurazi(nes_system_id);
    QCOMPARE(probe::item_texts(settings->combos[0]), QString("2.nut|7.nut|10.nut"));
    // Rebuilding the NES page makes the first entry current again, which is now 2.nut, so the
    // number getter gives 2.
    QCOMPARE(settings->combos[0]->currentIndex(), 0);
    QCOMPARE(nes_get_mapper_number(), 2);
}

void TestMapperList::nes_sizes_and_options()
{
    settings->verify_box->setChecked(true);
    settings->second_box->setChecked(true);
    settings->set_zurazi(nes_system_id);
    // Both boxes were ticked before the build, yet verify and phi2 sync read 0 afterwards.
    QCOMPARE(nes_get_ram_size(), 0);
    QCOMPARE(nes_get_prg_size(), 16384);
    QCOMPARE(nes_get_chr_size(), 0);
    QCOMPARE(nes_get_verify(), 0);
    QCOMPARE(nes_get_phi2_sync(), 0);
    // Items 3, 7 and 8 of combos 1 to 3 give 32768 bytes of RAM, 2097152 of PRG and 1048576 of
    // CHR.
    settings->combos[1]->setCurrentIndex(3);
    settings->combos[2]->setCurrentIndex(7);
    settings->combos[3]->setCurrentIndex(8);
    // Ticking second_box after the build turns phi2 sync on; the Settings verify slot still reads
    // 0 on the NES page.
    settings->second_box->setChecked(true);
    QCOMPARE(nes_get_ram_size(), 32768);
    QCOMPARE(nes_get_prg_size(), 2097152);
    QCOMPARE(nes_get_chr_size(), 1048576);
    QCOMPARE(nes_get_phi2_sync(), 1);
    QCOMPARE(settings->verify_fn(), 0);
}

QTEST_MAIN(TestMapperList)
#include "tst_mapper_list.moc"
