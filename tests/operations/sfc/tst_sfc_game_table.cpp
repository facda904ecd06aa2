/*
 * Checks the game lookup. sfc_find_game maps a CRC-32 key to a row. It searches the built-in
 * sfc_game_table first and then any rows installed with sfc_use_game_rows. The first two built-in
 * rows answer probes of 8192 bytes that are all 0x00 or all 0xFF. cleanup removes installed rows
 * after each test.
 */
#include "operations/sfc/sfc_game_table.h"

#include <QtTest>

#include <zlib.h>

#include <vector>

namespace {

// Uses zlib's CRC-32 with seed 0 over 8192 copies of value, the form of key sfc_find_game is
// given.
uint32_t crc_of_filled(uint8_t value)
{
    const std::vector<uint8_t> probe(8192, value);
    return static_cast<uint32_t>(crc32(0, probe.data(), static_cast<uInt>(probe.size())));
}

} // namespace

class TestSfcGameTable : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test, so rows installed by one test never answer lookups in the next.
    void cleanup() { sfc_use_game_rows(nullptr, 0); }

    void fixed_rows_name_empty_and_silent_probes();
    void built_in_rows_are_well_formed();
    void synthetic_rows_follow_the_fixed_ones();
    void first_row_with_a_key_wins();
    void restoring_drops_the_synthetic_rows();
};

void TestSfcGameTable::fixed_rows_name_empty_and_silent_probes()
{
    const SfcGameEntry *zeros = sfc_find_game(crc_of_filled(0x00));
    const SfcGameEntry *ones = sfc_find_game(crc_of_filled(0xFF));
    // The lookup returns pointers into the table itself, and the two fixed rows sit at indexes 0
    // and 1.
    QCOMPARE(zeros, &sfc_game_table[0]);
    QCOMPARE(ones, &sfc_game_table[1]);
    QCOMPARE(QString::fromWCharArray(zeros->title), QStringLiteral("All data are 0x00"));
    QCOMPARE(QString::fromWCharArray(ones->title), QStringLiteral("All data are 0xFF"));
    for (const SfcGameEntry *row : { zeros, ones }) {
        // alt_name is an empty string rather than null, which the well-formed test also requires
        // of every row.
        QCOMPARE(row->alt_name[0], L'\0');
        QCOMPARE(row->rom_size, 0u);
        QCOMPARE(row->ram_size, 0u);
        QCOMPARE(row->map_type, uint32_t(SFC_MAP_LOROM));
        QCOMPARE(row->flags, 0u);
    }
}

void TestSfcGameTable::built_in_rows_are_well_formed()
{
    // Two rows at least: the fixed ones checked above.
    QVERIFY(sfc_game_table_rows >= 2);
    for (size_t i = 0; i < sfc_game_table_rows; ++i) {
        const SfcGameEntry &row = sfc_game_table[i];
        // The message is the row index, so a failure names the bad row.
        QVERIFY2(row.title && row.alt_name, qPrintable(QString::number(i)));
        QVERIFY2(row.map_type >= SFC_MAP_LOROM && row.map_type <= SFC_MAP_EXHIROM,
                 qPrintable(QString::number(i)));
    }
}

void TestSfcGameTable::synthetic_rows_follow_the_fixed_ones()
{
    // The rows are static because the lookup hands back pointers into this array, so it must
    // outlive its installation.
    static const SfcGameEntry rows[] = {
        { L"Shadows a fixed row", L"", 0x100000, 0, SFC_MAP_HIROM, 0xD8F49994, 0 },
        { L"Synthetic", L"", 0x100000, 0x2000, SFC_MAP_HIROM, 0xCAFEF00D, 0 },
    };
    sfc_use_game_rows(rows, std::size(rows));
    QCOMPARE(sfc_find_game(0xCAFEF00D), &rows[1]);
    // This key is also held by a fixed row, and the fixed row still wins: built-in rows are
    // searched before installed ones.
    QCOMPARE(sfc_find_game(0xD8F49994), &sfc_game_table[0]);
    // A key one off from an installed key finds nothing and gives null.
    QVERIFY(!sfc_find_game(0xCAFEF00E));
}

void TestSfcGameTable::first_row_with_a_key_wins()
{
    static const SfcGameEntry rows[] = {
        { L"Other", L"", 0, 0, SFC_MAP_LOROM, 0x00000001, 0 },
        { L"First", L"", 0, 0, SFC_MAP_LOROM, 0x0BADC0DE, 0 },
        { L"Second", L"", 0, 0, SFC_MAP_HIROM, 0x0BADC0DE, 0 },
    };
    sfc_use_game_rows(rows, std::size(rows));
    // With duplicate keys the earlier row, index 1, is returned, not the later one that differs in
    // map type.
    QCOMPARE(sfc_find_game(0x0BADC0DE), &rows[1]);
}

void TestSfcGameTable::restoring_drops_the_synthetic_rows()
{
    static const SfcGameEntry rows[] = {
        { L"Synthetic", L"", 0, 0, SFC_MAP_LOROM, 0xCAFEF00D, 0 },
    };
    sfc_use_game_rows(rows, std::size(rows));
    // Installing null with count 0 goes back to the built-in table alone, which still answers its
    // own keys.
    sfc_use_game_rows(nullptr, 0);
    QVERIFY(!sfc_find_game(0xCAFEF00D));
    QCOMPARE(sfc_find_game(0xB4293435), &sfc_game_table[1]);
}

QTEST_APPLESS_MAIN(TestSfcGameTable)
#include "tst_sfc_game_table.moc"
