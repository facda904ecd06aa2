// Where each board's address map puts a chunk of the image on the bus, and the bank-register writes
// that go before it.

#include "operations/sfc/sfc_address_maps.h"
#include "operations/sfc/sfc_bus_address.h"

#include <QtTest>

// Registers the optional write as a Qt metatype so QTest::addColumn and QFETCH can carry it as a
// row value.
Q_DECLARE_METATYPE(std::optional<SfcRegisterWrite>)

namespace {

using BusFunction = int (*)(int);

struct NamedBus {
    const char *name;
    BusFunction bus;
};

// Each name here must match the "map" column of bus_address_data exactly, since that is how a row
// finds its function.
const NamedBus bus_functions[] = {
    {"lorom", sfc_lorom_bus},
    {"hirom", sfc_hirom_bus},
    {"derby", sfc_derby_stallion_96_bus},
    {"spc7110", sfc_spc7110_bus},
    {"sdd1", sfc_sdd1_bus},
    {"sram lorom", sfc_sram_lorom_bus},
    {"sram hirom", sfc_sram_hirom_bus},
};

// Does a linear search by name and returns nullptr for an unknown name, which bus_address catches
// with QVERIFY before making any call.
BusFunction bus_function(const QString &name)
{
    for (const NamedBus &f : bus_functions) {
        if (name == QLatin1String(f.name))
            return f.bus;
    }
    return nullptr;
}

constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;

// Packs a 24-bit bus address with the bank in bits 16 to 23. For example, bus(0x02, 0xA345) gives
// 0x02A345. The shift binds tighter than |, so no parentheses are needed.
int bus(int bank, int address)
{
    return bank << 16 | address;
}

// Wraps the write in an optional so a row can stream it in the same column as the empty `none`.
std::optional<SfcRegisterWrite> reg(int address, int value)
{
    return SfcRegisterWrite{address, value};
}

} // namespace

class TestSfcBusAddress : public QObject {
    Q_OBJECT

private slots:
    void bus_address_data();
    void bus_address();
    void register_writes_data();
    void register_writes();
    void cx4_register_data();
    void cx4_register();
    void save_chunks_stay_in_one_bank_window();
    void board_maps_data();
    void board_maps();
};

void TestSfcBusAddress::bus_address_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("expected");

    // LoROM puts each 32 KiB of image at 0x8000-0xFFFF of the next bank. For example, 0x12345 /
    // 0x8000 gives bank 2, and the remainder 0x2345 plus 0x8000 gives 0xA345.
    QTest::newRow("lorom 0") << "lorom" << 0 << bus(0x00, 0x8000);
    QTest::newRow("lorom 32K") << "lorom" << 32 * KiB << bus(0x01, 0x8000);
    QTest::newRow("lorom inside a bank") << "lorom" << 0x12345 << bus(0x02, 0xA345);
    QTest::newRow("lorom 2M-32K") << "lorom" << 2 * MiB - 32 * KiB << bus(0x3F, 0x8000);
    QTest::newRow("lorom 4M-32K") << "lorom" << 4 * MiB - 32 * KiB << bus(0x7F, 0x8000);

    // HiROM fills whole 64 KiB banks from 0xC0, so 32K stays in bank C0 at 0x8000. From 4 MiB the
    // image restarts at bank 0x40, so 6M-32K is 2M-32K past that point, which is bank 0x5F at
    // 0x8000.
    QTest::newRow("hirom 0") << "hirom" << 0 << bus(0xC0, 0x0000);
    QTest::newRow("hirom 32K") << "hirom" << 32 * KiB << bus(0xC0, 0x8000);
    QTest::newRow("hirom 4M-32K") << "hirom" << 4 * MiB - 32 * KiB << bus(0xFF, 0x8000);
    QTest::newRow("exhirom 4M") << "hirom" << 4 * MiB << bus(0x40, 0x0000);
    QTest::newRow("exhirom 6M-32K") << "hirom" << 6 * MiB - 32 * KiB << bus(0x5F, 0x8000);

    // The first 2 MiB map as LoROM, then the image jumps to bank 0x80. For example, 2M+32K lands
    // in bank 0x81.
    QTest::newRow("derby 0") << "derby" << 0 << bus(0x00, 0x8000);
    QTest::newRow("derby 2M-32K") << "derby" << 2 * MiB - 32 * KiB << bus(0x3F, 0x8000);
    QTest::newRow("derby 2M") << "derby" << 2 * MiB << bus(0x80, 0x8000);
    QTest::newRow("derby 2M+32K") << "derby" << 2 * MiB + 32 * KiB << bus(0x81, 0x8000);
    QTest::newRow("derby 4M-32K") << "derby" << 4 * MiB - 32 * KiB << bus(0xBF, 0x8000);

    // The first MiB fills C0-CF. Every later MiB shares the one F0-FF window, so 1M and 2M both
    // give F0:0000. The register_writes rows show the write that picks which MiB is visible.
    QTest::newRow("spc7110 0") << "spc7110" << 0 << bus(0xC0, 0x0000);
    QTest::newRow("spc7110 1M-32K") << "spc7110" << MiB - 32 * KiB << bus(0xCF, 0x8000);
    QTest::newRow("spc7110 1M") << "spc7110" << MiB << bus(0xF0, 0x0000);
    QTest::newRow("spc7110 1M+32K") << "spc7110" << MiB + 32 * KiB << bus(0xF0, 0x8000);
    QTest::newRow("spc7110 2M") << "spc7110" << 2 * MiB << bus(0xF0, 0x0000);
    QTest::newRow("spc7110 3M-32K") << "spc7110" << 3 * MiB - 32 * KiB << bus(0xFF, 0x8000);

    // Every MiB lands in the same C0-CF window, so 3M gives C0:0000, just as 0 does.
    QTest::newRow("sdd1 0") << "sdd1" << 0 << bus(0xC0, 0x0000);
    QTest::newRow("sdd1 3M") << "sdd1" << 3 * MiB << bus(0xC0, 0x0000);
    QTest::newRow("sdd1 3M+32K") << "sdd1" << 3 * MiB + 32 * KiB << bus(0xC0, 0x8000);
    QTest::newRow("sdd1 4M-32K") << "sdd1" << 4 * MiB - 32 * KiB << bus(0xCF, 0x8000);

    // Each 32 KiB of save data goes to 0x0000-0x7FFF of the next bank from 0x70. For example, 126K
    // / 32K gives bank 0x73, and the 30K remainder gives 0x7800.
    QTest::newRow("sram lorom 0") << "sram lorom" << 0 << bus(0x70, 0x0000);
    QTest::newRow("sram lorom 2K") << "sram lorom" << 2 * KiB << bus(0x70, 0x0800);
    QTest::newRow("sram lorom 30K") << "sram lorom" << 30 * KiB << bus(0x70, 0x7800);
    QTest::newRow("sram lorom 32K") << "sram lorom" << 32 * KiB << bus(0x71, 0x0000);
    QTest::newRow("sram lorom 128K-2K") << "sram lorom" << 126 * KiB << bus(0x73, 0x7800);

    // Each 8 KiB goes to 0x6000-0x7FFF of the next bank from 0x30. For example, 126K / 8K gives
    // bank 0x3F, and the 6K remainder gives 0x6000 + 0x1800 = 0x7800.
    QTest::newRow("sram hirom 0") << "sram hirom" << 0 << bus(0x30, 0x6000);
    QTest::newRow("sram hirom 2K") << "sram hirom" << 2 * KiB << bus(0x30, 0x6800);
    QTest::newRow("sram hirom 6K") << "sram hirom" << 6 * KiB << bus(0x30, 0x7800);
    QTest::newRow("sram hirom 8K") << "sram hirom" << 8 * KiB << bus(0x31, 0x6000);
    QTest::newRow("sram hirom 30K") << "sram hirom" << 30 * KiB << bus(0x33, 0x7800);
    QTest::newRow("sram hirom 128K-2K") << "sram hirom" << 126 * KiB << bus(0x3F, 0x7800);
}

void TestSfcBusAddress::bus_address()
{
    QFETCH(QString, map);
    QFETCH(int, offset);
    QFETCH(int, expected);
    const BusFunction f = bus_function(map);
    QVERIFY(f);
    // The values are compared as hex strings so a failure prints readable bus addresses.
    QCOMPARE(QString::number(f(offset), 16), QString::number(expected, 16));
}

void TestSfcBusAddress::register_writes_data()
{
    QTest::addColumn<bool>("spc7110");
    QTest::addColumn<int>("offset");
    QTest::addColumn<std::optional<SfcRegisterWrite>>("expected");

    // An empty optional means no register write goes before that chunk. These rows expect writes
    // only at offset 0 and at MiB boundaries.
    const std::optional<SfcRegisterWrite> none;
    // Offset 0 writes 0xFF to 0x4834. Each MiB boundary from 1M writes the MiB index minus one to
    // 0x4833, so 5M writes 4.
    QTest::newRow("spc7110 0: data ROM mapping") << true << 0 << reg(0x4834, 0xFF);
    QTest::newRow("spc7110 32K") << true << 32 * KiB << none;
    QTest::newRow("spc7110 1M: first data MiB") << true << MiB << reg(0x4833, 0);
    QTest::newRow("spc7110 1M+32K") << true << MiB + 32 * KiB << none;
    QTest::newRow("spc7110 2M") << true << 2 * MiB << reg(0x4833, 1);
    QTest::newRow("spc7110 5M") << true << 5 * MiB << reg(0x4833, 4);

    // Every MiB boundary, 0 included, writes the MiB index to 0x4804. Offsets inside a MiB get no
    // write.
    QTest::newRow("sdd1 0") << false << 0 << reg(0x4804, 0);
    QTest::newRow("sdd1 32K") << false << 32 * KiB << none;
    QTest::newRow("sdd1 1M") << false << MiB << reg(0x4804, 1);
    QTest::newRow("sdd1 3M") << false << 3 * MiB << reg(0x4804, 3);
    QTest::newRow("sdd1 3M+32K") << false << 3 * MiB + 32 * KiB << none;
}

void TestSfcBusAddress::register_writes()
{
    QFETCH(bool, spc7110);
    QFETCH(int, offset);
    QFETCH(std::optional<SfcRegisterWrite>, expected);
    const auto actual = spc7110 ? sfc_spc7110_register(offset) : sfc_sdd1_register(offset);
    // Presence is compared first so that actual is dereferenced below only when both sides hold a
    // write.
    QCOMPARE(actual.has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(QString::number(actual->address, 16), QString::number(expected->address, 16));
        QCOMPARE(actual->value, expected->value);
    }
}

void TestSfcBusAddress::cx4_register_data()
{
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("value"); // -1: no write

    // The rows tie the value to the header byte's low nibble: 2 gives 0, 3 gives 1, and the other
    // rows give no write. The 0xF2 row shows that the high nibble does not change the result.
    QTest::newRow("'2'") << 0x32 << 0;
    QTest::newRow("'3'") << 0x33 << 1;
    QTest::newRow("'A'") << 0x41 << -1;
    QTest::newRow("low nibble 2 of another byte") << 0xF2 << 0;
    QTest::newRow("0") << 0x00 << -1;
}

void TestSfcBusAddress::cx4_register()
{
    QFETCH(int, header);
    QFETCH(int, value);
    const auto actual = sfc_cx4_register(uchar(header));
    // A row value of -1 stands for no write, so a write is expected exactly when the value is
    // non-negative.
    QCOMPARE(actual.has_value(), value >= 0);
    if (actual) {
        QCOMPARE(actual->address, 0x7F52);
        QCOMPARE(actual->value, value);
    }
}

// A whole 2 KiB chunk must stay inside one bank's save window, or its second half lands elsewhere.
void TestSfcBusAddress::save_chunks_stay_in_one_bank_window()
{
    // Steps through every 2 KiB chunk start in 128 KiB. It checks that the chunk's last byte maps
    // contiguously after its first and stays under 0x8000. For HiROM it also checks the window
    // starts at 0x6000 and the bank is 0x30 | offset / 8K; for example, offset 18K gives bank
    // 0x32.
    for (int offset = 0; offset < 128 * KiB; offset += 2 * KiB) {
        const int lo = sfc_sram_lorom_bus(offset);
        QCOMPARE(sfc_sram_lorom_bus(offset + 2 * KiB - 1), lo + 2 * KiB - 1);
        QVERIFY((lo & 0xFFFF) + 2 * KiB <= 0x8000);

        const int hi = sfc_sram_hirom_bus(offset);
        QCOMPARE(sfc_sram_hirom_bus(offset + 2 * KiB - 1), hi + 2 * KiB - 1);
        QVERIFY((hi & 0xFFFF) >= 0x6000 && (hi & 0xFFFF) + 2 * KiB <= 0x8000);
        QCOMPARE(hi >> 16, 0x30 | offset / (8 * KiB));
    }
}

void TestSfcBusAddress::board_maps_data()
{
    QTest::addColumn<int>("type");
    // The expected ROM map is held as void * so the row can store it, and it is compared by
    // address.
    QTest::addColumn<void *>("rom");
    QTest::addColumn<bool>("lorom_save");

    // Type numbers 1 to 7 pick the ROM map. The LoROM save maps go with types 1, 4 and 7, and the
    // HiROM save maps go with the rest.
    QTest::newRow("1 LoROM") << 1 << reinterpret_cast<void *>(map_rom_lorom) << true;
    QTest::newRow("2 HiROM") << 2 << reinterpret_cast<void *>(map_rom_hirom) << false;
    QTest::newRow("3 ExHiROM") << 3 << reinterpret_cast<void *>(map_rom_hirom) << false;
    QTest::newRow("4 Derby Stallion 96")
        << 4 << reinterpret_cast<void *>(map_rom_derby_stallion_96) << true;
    QTest::newRow("5 SPC7110") << 5 << reinterpret_cast<void *>(map_rom_spc7110) << false;
    QTest::newRow("6 SDD-1") << 6 << reinterpret_cast<void *>(map_rom_sdd1) << false;
    QTest::newRow("7 CX4") << 7 << reinterpret_cast<void *>(map_rom_cx4) << true;
    // A null rom marks a type outside 1 to 7, for which sfc_board_maps must return null.
    QTest::newRow("0") << 0 << static_cast<void *>(nullptr) << false;
    QTest::newRow("8") << 8 << static_cast<void *>(nullptr) << false;
    QTest::newRow("-1") << -1 << static_cast<void *>(nullptr) << false;
}

void TestSfcBusAddress::board_maps()
{
    QFETCH(int, type);
    QFETCH(void *, rom);
    QFETCH(bool, lorom_save);
    const SfcBoardMaps *maps = sfc_board_maps(type);
    // For an unknown type the test only checks for null and stops before any member is read.
    if (!rom) {
        QVERIFY(!maps);
        return;
    }
    QVERIFY(maps);
    QCOMPARE(reinterpret_cast<void *>(maps->rom), rom);
    // Read and write are checked separately, so a board with mismatched save maps fails.
    QVERIFY(maps->sram_read == (lorom_save ? map_sram_lorom_read : map_sram_hirom_read));
    QVERIFY(maps->sram_write == (lorom_save ? map_sram_lorom_write : map_sram_hirom_write));
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestSfcBusAddress)
#include "tst_sfc_bus_address.moc"
