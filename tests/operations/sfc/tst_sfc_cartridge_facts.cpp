/*
 * Table-driven tests of two functions that turn one game-table row into output:
 * sfc_game_fact_lines gives the console lines, and sfc_page_mmc_type gives the page's MMC type
 * number. Each `_data` slot builds rows with game() and the expected result, and the slot of the
 * same name fetches both and compares them. The rows fix the rules: ROM size is shown in whole
 * megabits rounded down, and RAM size in kilobits. Titles are escaped, and an alt name line
 * appears only when the alt name is not empty. Chip lines come in a fixed order, and C4 outranks
 * SDD-1, which outranks SPC7110.
 */
#include "operations/sfc/sfc_cartridge_facts.h"

#include <QtTest>

// Registering the struct lets it sit in a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(SfcGameEntry)

namespace {

// Builds a row in the struct's field order (title, alt, rom, ram, map, crc, flags); the default
// key 0x11111111 is not the Derby Stallion 96 key used below.
SfcGameEntry game(uint32_t rom, uint32_t ram, uint32_t map, uint32_t flags = 0,
                  const wchar_t *title = L"Game", const wchar_t *alt = L"", uint32_t crc = 0x11111111)
{
    return SfcGameEntry { title, alt, rom, ram, map, crc, flags };
}

} // namespace

class TestSfcCartridgeFacts : public QObject {
    Q_OBJECT

private slots:
    void fact_lines_data();
    void fact_lines();
    void page_mmc_type_data();
    void page_mmc_type();
};

void TestSfcCartridgeFacts::fact_lines_data()
{
    QTest::addColumn<SfcGameEntry>("row");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty slot row")
        << game(0, 0, SFC_MAP_LOROM, 0, L"All data are 0x00")
        << QStringList { "Title: All data are 0x00", "ROM size: 0 Mbit", "RAM size: 0 Kbit",
                         "MMC type: lorom" };
    // 96 KiB is 0.75 Mbit, which rounds down to 0. 1024 bytes is 8 Kbit. A non-empty alt name adds
    // its own line right after the title.
    QTest::newRow("alt name, 1 KiB save, ROM under 1 Mbit")
        << game(96 * 1024, 1024, SFC_MAP_LOROM, 0, L"Tiny", L"\u30c6\u30b9\u30c8")
        << QStringList { "Title: Tiny", QString::fromUtf8("Alt name: \u30c6\u30b9\u30c8"),
                         "ROM size: 0 Mbit", "RAM size: 8 Kbit", "MMC type: lorom" };
    // 3145728 + 100000 = 3245728 bytes, which is 24.76 Mbit and prints as 24. 8192 bytes is 64
    // Kbit.
    QTest::newRow("3 MiB hirom, whole megabits rounded down")
        << game(3 * 1024 * 1024 + 100000, 8192, SFC_MAP_HIROM)
        << QStringList { "Title: Game", "ROM size: 24 Mbit", "RAM size: 64 Kbit", "MMC type: hirom" };
    QTest::newRow("exhirom")
        << game(6 * 1024 * 1024, 0, SFC_MAP_EXHIROM)
        << QStringList { "Title: Game", "ROM size: 48 Mbit", "RAM size: 0 Kbit",
                         "MMC type: exhirom" };
    // 0x500000 is 5 MiB, which is 40 Mbit. The MMC line prints the row's map field even when a
    // chip flag is set.
    QTest::newRow("SPC7110 shows the table's map type")
        << game(0x500000, 0x2000, SFC_MAP_HIROM, SFC_GAME_SPC7110)
        << QStringList { "Title: Game", "ROM size: 40 Mbit", "RAM size: 64 Kbit", "MMC type: hirom",
                         "Enhancement: SPC7110" };
    // The lines follow SDD-1, SPC7110, C4 whatever the bit order. The 0x8001 bits add no line.
    QTest::newRow("every chip, in the fixed order, unused bits ignored")
        << game(0x100000, 0, SFC_MAP_LOROM, SFC_GAME_C4 | SFC_GAME_SPC7110 | SFC_GAME_SDD1 | 0x8001)
        << QStringList { "Title: Game", "ROM size: 8 Mbit", "RAM size: 0 Kbit", "MMC type: lorom",
                         "Enhancement: SDD-1", "Enhancement: SPC7110", "Enhancement: C4" };
    // <, > and & become entities in both the title and the alt name.
    QTest::newRow("titles are escaped for the console")
        << game(0x80000, 0, SFC_MAP_LOROM, 0, L"<b>Tom & Jerry</b>", L"<i>")
        << QStringList { "Title: &lt;b&gt;Tom &amp; Jerry&lt;/b&gt;", "Alt name: &lt;i&gt;",
                         "ROM size: 4 Mbit", "RAM size: 0 Kbit", "MMC type: lorom" };
}

void TestSfcCartridgeFacts::fact_lines()
{
    QFETCH(SfcGameEntry, row);
    QFETCH(QStringList, lines);
    // The whole list is compared, so the order and number of lines count as well as their text.
    QCOMPARE(sfc_game_fact_lines(row), lines);
}

void TestSfcCartridgeFacts::page_mmc_type_data()
{
    QTest::addColumn<SfcGameEntry>("row");
    QTest::addColumn<int>("type");

    QTest::newRow("lorom") << game(0, 0, SFC_MAP_LOROM) << 1;
    QTest::newRow("hirom") << game(0, 0, SFC_MAP_HIROM) << 2;
    QTest::newRow("exhirom") << game(0, 0, SFC_MAP_EXHIROM) << 3;
    // The key alone turns a LoROM row into type 4.
    QTest::newRow("Derby Stallion 96 key")
        << game(0, 0, SFC_MAP_LOROM, 0, L"Game", L"", 0x350BB992) << 4;
    QTest::newRow("SPC7110") << game(0, 0, SFC_MAP_HIROM, SFC_GAME_SPC7110) << 5;
    QTest::newRow("SDD-1") << game(0, 0, SFC_MAP_LOROM, SFC_GAME_SDD1) << 6;
    QTest::newRow("SDD-1 beats SPC7110")
        << game(0, 0, SFC_MAP_HIROM, SFC_GAME_SPC7110 | SFC_GAME_SDD1) << 6;
    // C4 wins even when the row also carries the Derby Stallion 96 key.
    QTest::newRow("C4 beats every other")
        << game(0, 0, SFC_MAP_LOROM, SFC_GAME_C4 | SFC_GAME_SPC7110 | SFC_GAME_SDD1, L"Game", L"",
                0x350BB992)
        << 7;
    // Flag bits outside the three chip flags leave the choice to the map field, so HiROM gives 2.
    QTest::newRow("unused bits") << game(0, 0, SFC_MAP_HIROM, 0xBBFB) << 2;
    // A map value outside the three known ones gives 0.
    QTest::newRow("unknown map type selects nothing") << game(0, 0, 9) << 0;
}

void TestSfcCartridgeFacts::page_mmc_type()
{
    QFETCH(SfcGameEntry, row);
    QFETCH(int, type);
    QCOMPARE(sfc_page_mmc_type(row), type);
}

// Neither function needs an application object, so no QApplication is created.
QTEST_APPLESS_MAIN(TestSfcCartridgeFacts)
#include "tst_sfc_cartridge_facts.moc"
