// Info of the SFC/SNES entry: the lines and page selections for a found row, and the probe of the
// cartridge in the simulated reader (what it is keyed by, and what happens when it cannot be read).

#include "operations/sfc/sfc_cartridge_info.h"

#include "device/console_lines.h"
#include "operations/sfc/sfc_game_table.h"
#include "operations/sfc/sfc_page_hooks.h"
#include "tests/sim/sim_reader.h"
#include "tests/sim/snes/snes_cartridge_model.h"

#include <QtTest>

#include <zlib.h>

#include <memory>
#include <utility>

namespace {

// Console lines as "kind:text" (e red, m white, o green) and page selections as "rom:N", "ram:N",
// "mmc:N", in the order they happened.
QStringList events;

void record_line(LineKind kind, const QString &text)
{
    const char *tag = kind == LineKind::Error ? "e" : kind == LineKind::Ok ? "o" : "m";
    events << QStringLiteral("%1:%2").arg(QLatin1String(tag), text);
}

void record_rom(int bytes) { events << QStringLiteral("rom:%1").arg(bytes); }
void record_ram(int bytes) { events << QStringLiteral("ram:%1").arg(bytes); }
void record_mmc(int type) { events << QStringLiteral("mmc:%1").arg(type); }

const SfcGameEntry synthetic_rows[] = {
    { L"Probed", L"", 0x100000, 0x2000, SFC_MAP_HIROM, 0, 0 }, // key set to the bench's probe
    { L"Star <Quest>", L"\u661f", 0x300000, 0x2000, SFC_MAP_HIROM, 0x0000A001, 0 },
    { L"Horses", L"", 0x400000, 0x8000, SFC_MAP_LOROM, 0x350BB992, 0 },
    { L"Vectors", L"", 0x100000, 0x400, SFC_MAP_LOROM, 0x0000A002, SFC_GAME_C4 },
    { L"Duplicate", L"", 0x100000, 0x800, SFC_MAP_HIROM, 0x0000A002, 0 },
};

SfcGameEntry rows[std::size(synthetic_rows)];

std::vector<uint8_t> patterned_image(size_t size)
{
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = uint8_t((i >> 13) * 7 + i * 3);
    return image;
}

// A reader with a HiROM cartridge whose probe is the key of the first synthetic row.
struct Bench {
    explicit Bench(int version = 400, std::vector<uint8_t> image = patterned_image(0x100000))
        : cartridge(sim::snes_board(sim::SnesBoardType::HiRom), std::move(image), 0x2000),
          model(cartridge, version)
    {
        reader.attach(model);
        rows[0].probe_crc = probe_crc();
    }

    // What the cartridge shows in bank 0x00 at 0xE000-0xFFFF.
    uint32_t probe_crc() const
    {
        std::vector<uint8_t> probe(8192);
        for (uint32_t i = 0; i < probe.size(); ++i)
            probe[i] = cartridge.read(0x00E000 + i);
        return uint32_t(crc32(0, probe.data(), uInt(probe.size())));
    }

    sim::SnesCartridge cartridge;
    sim::SnesCartridgeModel model;
    sim::Reader reader;
};

const QStringList probed_events {
    "o:--SFC/SNES Cartridge information--", "m:Title: Probed", "m:ROM size: 8 Mbit",
    "m:RAM size: 64 Kbit", "m:MMC type: hirom", "rom:1048576", "ram:8192", "mmc:2",
};

const QStringList undetected_events { "e:Can not detect cartridge detail information.", "m:" };

} // namespace

class TestSfcCartridgeInfo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void found_row_prints_facts_then_presets_the_page();
    void derby_stallion_key_prints_lorom_but_selects_its_board();
    void first_row_of_a_repeated_key_wins();
    void unknown_key_prints_and_selects_nothing();

    void info_identifies_the_probed_cartridge_data();
    void info_identifies_the_probed_cartridge();
    void info_without_device_is_silent();
    void incomplete_probe_identifies_nothing_data();
    void incomplete_probe_identifies_nothing();
    void refused_information_identifies_nothing_data();
    void refused_information_identifies_nothing();
    void cartridge_missing_from_the_table();
};

void TestSfcCartridgeInfo::initTestCase()
{
    set_line_sink(record_line);
    SfcPageSelectors selectors;
    selectors.set_rom_size = record_rom;
    selectors.set_ram_size = record_ram;
    selectors.set_mmc_type = record_mmc;
    set_sfc_page_selectors(selectors);
    std::copy(std::begin(synthetic_rows), std::end(synthetic_rows), rows);
    sfc_use_game_rows(rows, std::size(rows));
}

void TestSfcCartridgeInfo::init()
{
    events.clear();
}

void TestSfcCartridgeInfo::cleanupTestCase()
{
    sfc_use_game_rows(nullptr, 0);
    set_sfc_page_selectors({});
    set_line_sink(nullptr);
}

void TestSfcCartridgeInfo::found_row_prints_facts_then_presets_the_page()
{
    QCOMPARE(show_sfc_cartridge_info(0x0000A001), 1);
    QCOMPARE(events, (QStringList { "o:--SFC/SNES Cartridge information--", "m:Title: Star &lt;Quest&gt;",
                                    QString::fromUtf8("m:Alt name: \u661f"), "m:ROM size: 24 Mbit",
                                    "m:RAM size: 64 Kbit", "m:MMC type: hirom", "rom:3145728",
                                    "ram:8192", "mmc:2" }));
}

void TestSfcCartridgeInfo::derby_stallion_key_prints_lorom_but_selects_its_board()
{
    QCOMPARE(show_sfc_cartridge_info(0x350BB992), 1);
    QVERIFY(events.contains("m:MMC type: lorom"));
    QCOMPARE(events.last(), QStringLiteral("mmc:4"));
}

void TestSfcCartridgeInfo::first_row_of_a_repeated_key_wins()
{
    QCOMPARE(show_sfc_cartridge_info(0x0000A002), 1);
    QCOMPARE(events, (QStringList { "o:--SFC/SNES Cartridge information--", "m:Title: Vectors",
                                    "m:ROM size: 8 Mbit", "m:RAM size: 8 Kbit", "m:MMC type: lorom",
                                    "m:Enhancement: C4", "rom:1048576", "ram:1024", "mmc:7" }));
}

void TestSfcCartridgeInfo::unknown_key_prints_and_selects_nothing()
{
    QCOMPARE(show_sfc_cartridge_info(0x0000A003), 0);
    QVERIFY(events.isEmpty());
}

void TestSfcCartridgeInfo::info_identifies_the_probed_cartridge_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("bulk reads at the bus address") << 400;
    QTest::newRow("bulk reads behind the bank latch") << 300;
}

void TestSfcCartridgeInfo::info_identifies_the_probed_cartridge()
{
    QFETCH(int, version);
    Bench bench(version);
    sfc_info();
    QCOMPARE(events, probed_events);
    QVERIFY(bench.model.violations().empty());
}

void TestSfcCartridgeInfo::info_without_device_is_silent()
{
    Bench bench;
    bench.reader.set_present(false);
    sfc_info();
    QVERIFY(events.isEmpty());
}

void TestSfcCartridgeInfo::incomplete_probe_identifies_nothing_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<bool>("blank"); // the cartridge shows 0x00 throughout
    // Unplugged, the cleared probe would read as the empty-slot row; cut short, as nobody's key,
    // unless the bytes that came were 0x00 too.
    QTest::newRow("unplugged before the probe") << true << 0 << false;
    QTest::newRow("probe cut short") << false << 8000 << false;
    QTest::newRow("blank probe cut short") << false << 4096 << true;
}

void TestSfcCartridgeInfo::incomplete_probe_identifies_nothing()
{
    QFETCH(bool, unplug);
    QFETCH(int, delivered);
    QFETCH(bool, blank);
    Bench bench(400, blank ? std::vector<uint8_t>(0x100000, 0) : patterned_image(0x100000));
    if (unplug)
        bench.model.unplug_after_bulk_reads(0);
    else
        bench.model.cut_bulk_read_at(0x00E000 + uint64_t(delivered));
    sfc_info();
    QCOMPARE(events, undetected_events);
}

void TestSfcCartridgeInfo::refused_information_identifies_nothing_data()
{
    QTest::addColumn<QByteArray>("label"); // empty: the bench's reader, its block cut to 5 bytes
    QTest::newRow("bootloader") << QByteArray("BOOT_SFC_V2_400");
    QTest::newRow("NES/FC firmware") << QByteArray("NES_PCB02_FW403");
    QTest::newRow("block cut to 5 bytes") << QByteArray();
}

// Without an SFC firmware behind it the probe would be stale or foreign bytes; a cut block would
// send the probe through the old firmware's bank latch. No probe is read.
void TestSfcCartridgeInfo::refused_information_identifies_nothing()
{
    QFETCH(QByteArray, label);
    std::unique_ptr<Bench> bench;
    std::unique_ptr<sim::Reader> foreign;
    if (label.isEmpty()) {
        bench = std::make_unique<Bench>();
        bench->reader.cut_next_information_answer(5);
    } else {
        foreign = std::make_unique<sim::Reader>();
        foreign->set_device_label(label.toStdString());
    }
    sim::Reader &reader = bench ? bench->reader : *foreign;
    sfc_info();
    QCOMPARE(events, undetected_events);
    for (const sim::CommandBlockRecord &b : reader.command_blocks()) {
        if (b.bytes[1] == 0x0F)
            QCOMPARE(int(b.bytes[2]), 0x01); // the information command, no cartridge command
    }
    for (const sim::LogEntry &e : reader.log())
        QVERIFY(e.kind != sim::LogEntry::Kind::FileRead || e.file.endsWith("T-DRIVER.DMP"));
}

void TestSfcCartridgeInfo::cartridge_missing_from_the_table()
{
    Bench bench;
    rows[0].probe_crc = ~bench.probe_crc();
    sfc_info();
    QCOMPARE(events, undetected_events);
}

QTEST_APPLESS_MAIN(TestSfcCartridgeInfo)
#include "tst_sfc_cartridge_info.moc"
