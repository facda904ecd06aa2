/*
 * Checks the static filter text table, the single built-in SFC entry with its driver functions and
 * icon, and how set_system_table swaps the table and restores the built-in one. Filter indices
 * come in pairs for each system, ROM first and then save. No widget is used, so the test runs
 * without a QApplication.
 */
#include "app/system_table.h"
#include "images/zurazi_images.h"
#include "operations/sfc/sfc_driver.h"

#include <QFile>
#include <QtTest>

class TestSystemTable : public QObject
{
    Q_OBJECT

private slots:
    void file_filters_data();
    void file_filters();
    void sfc_entry();
    void replaced_table();
};

void TestSystemTable::file_filters_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("text");
    QTest::newRow("N64 ROM") << 0 << "N64 Rom (*.z64);;All Rom (*.*)";
    QTest::newRow("N64 save") << 1
                              << "N64 save (*.sra *.eep *.fla);;N64 sram (*.sra);;N64 Flash RAM (*.fla);;N64 EEP (*.eep)";
    QTest::newRow("NES ROM") << 2 << "NES Rom (*.nes);;All Rom (*.*)";
    QTest::newRow("NES save") << 3 << "NES save (*.sav);;All files (*.*)";
    QTest::newRow("SFC ROM") << 4 << "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)";
    QTest::newRow("SFC save") << 5 << "SFC/SNES save (*.srm);;All files (*.*)";
    QTest::newRow("WS ROM") << 6 << "WS/WSC Rom (*.ws *.wsc);;All Rom (*.*)";
    QTest::newRow("WS save") << 7 << "WS/WSC sram save (*.sav);;WS/WSC eep save (*.eep);;All files (*.*)";
    QTest::newRow("MD ROM") << 8 << "MD/GEN Rom (*.md *.bin);;All Rom (*.*)";
    QTest::newRow("MD save") << 9
                             << "MD/GEN sram save (*.srm);;MD/GEN eep save (*.eep);;MD/GEN FRAM save (*.frm);;All "
                                "files (*.*)";
}

void TestSystemTable::file_filters()
{
    QFETCH(int, entry);
    QFETCH(QString, text);
    QCOMPARE(QString::fromUtf8(::file_filters[entry]), text);
}

void TestSystemTable::sfc_entry()
{
    QCOMPARE(dumper_count, 1);
    const ZuraziInfo &sfc = dumpers[0];
    QCOMPARE(sfc.id, 15);
    QCOMPARE(QString(sfc.icon), QString(":/images/sfc.png"));
    QCOMPARE(QString(sfc.name), QString("SFC"));
    QCOMPARE(QString(sfc.tip), QString());
    // Pointers are compared, so the entry must point into file_filters itself.
    QCOMPARE(sfc.rom_filter, ::file_filters[4]); // the same text, not a copy
    QCOMPARE(sfc.save_filter, ::file_filters[5]);
    QVERIFY(sfc.rom_init == sfc_rom_init);
    QVERIFY(sfc.rom_read == sfc_read_rom_chunk);
    QVERIFY(sfc.save_init == sfc_sram_init);
    QVERIFY(sfc.save_read == sfc_read_sram_chunk);
    QVERIFY(sfc.save_write == sfc_write_sram_chunk);
    QVERIFY(sfc.flash_init == sfc_flash_init);
    QVERIFY(sfc.flash_write == sfc_flash_write);
    // The image resources are registered before the icon path is checked.
    zurazi_images_init();
    QVERIFY(QFile::exists(sfc.icon));
}

void TestSystemTable::replaced_table()
{
    // The second entry is value-initialized, so count 2 covers a table with an all-empty entry.
    static const ZuraziInfo other[2] = {{nes_system_id, ":/images/nes.png", "NES", "tip", nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                                        {}};
    set_system_table(other, 2);
    QCOMPARE(system_table().entries, other);
    QCOMPARE(system_table().count, 2);
    // A null table with count 0 restores the built-in dumpers and dumper_count.
    set_system_table(nullptr, 0);
    QCOMPARE(system_table().entries, dumpers);
    QCOMPARE(system_table().count, dumper_count);
}

// No QApplication is needed, since nothing here makes widgets.
QTEST_APPLESS_MAIN(TestSystemTable)
#include "tst_system_table.moc"
