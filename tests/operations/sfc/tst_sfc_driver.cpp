// The SFC driver entries against the simulated reader: which maps an initialisation chooses, the
// register writes a dump makes and where, and what the entries report when the device fails.

#include "device/device_open.h"
#include "device/device_state.h"
#include "operations/sfc/sfc_driver.h"
#include "tests/sim/sim_reader.h"
#include "tests/sim/snes/snes_cartridge_model.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;

// Each byte mixes the 32 KiB bank index with the low address byte, so a chunk read from the wrong
// bank shows up as a mismatch. The CX4 header byte is written only when the image reaches offset
// 0x7FC9.
std::vector<uint8_t> patterned_image(size_t size, uint8_t cx4_header = 0)
{
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = uint8_t((i >> 15) * 31 + (i & 0xFF));
    if (size > 0x7FC9)
        image[0x7FC9] = cx4_header; // tenth title byte of the LoROM header
    return image;
}

// A reader with one cartridge in it; one at a time.
struct Bench {
    // Builds a cartridge with 32 KiB of save RAM and a model that answers as the given firmware
    // version, then attaches it to the reader. Members are built in declaration order, so the
    // cartridge exists before the model that wraps it.
    Bench(sim::SnesBoardType board, size_t rom_size, int version = 400, uint8_t cx4_header = 0)
        : cartridge(sim::snes_board(board), patterned_image(rom_size, cx4_header), 32 * KiB),
          model(cartridge, version)
    {
        reader.attach(model);
    }

    sim::SnesCartridge cartridge;
    sim::SnesCartridgeModel model;
    sim::Reader reader;
};

// before_chunk is the ROM offset of the chunk whose read sent the write.
struct RegisterWrite {
    int before_chunk;
    int address;
    int value;
};

} // namespace

// Lets the expected write list be stored in a QTest column.
Q_DECLARE_METATYPE(std::vector<RegisterWrite>)

class TestSfcDriver : public QObject {
    Q_OBJECT

private slots:
    void register_writes_of_a_dump_data();
    void register_writes_of_a_dump();
    void cx4_reads_the_header_once();
    void chunk_fails_when_its_register_step_fails_data();
    void chunk_fails_when_its_register_step_fails();
    void unknown_board_type_gives_no_map();
    void unplugged_init_keeps_the_previous_map();
    void init_refreshes_the_firmware_version();
    void chunk_reads_pass_up_the_bytes_delivered();
    void save_chunks_follow_the_board_window();
    void save_chunk_write_fails_when_a_block_is_lost();
    void flash_entries_report_not_ready();
};

// Type numbers are the MMC types from sfc_page_mmc_type. SPC7110 writes 0x4834 = 0xFF once, then
// writes the MiB index to 0x4833 at each MiB boundary from 1 MiB on. SDD-1 writes to 0x4804 at
// every MiB, 0 included. CX4 sets 0x7F52 from the header byte: '2' (0x32) gives 0 and '3' (0x33)
// gives 1.
void TestSfcDriver::register_writes_of_a_dump_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("rom_size");
    QTest::addColumn<int>("header");
    QTest::addColumn<std::vector<RegisterWrite>>("expected");

    using B = sim::SnesBoardType;
    QTest::newRow("LoROM") << 1 << int(B::LoRom) << 2 * MiB << 0 << std::vector<RegisterWrite>{};
    QTest::newRow("HiROM") << 2 << int(B::HiRom) << 4 * MiB << 0 << std::vector<RegisterWrite>{};
    QTest::newRow("ExHiROM") << 3 << int(B::ExHiRom) << 6 * MiB << 0 << std::vector<RegisterWrite>{};
    QTest::newRow("Derby Stallion 96")
        << 4 << int(B::DerbyStallion96) << 3 * MiB << 0 << std::vector<RegisterWrite>{};
    QTest::newRow("SPC7110") << 5 << int(B::Spc7110) << 4 * MiB << 0
                             << std::vector<RegisterWrite>{{0, 0x4834, 0xFF},
                                                           {MiB, 0x4833, 0},
                                                           {2 * MiB, 0x4833, 1},
                                                           {3 * MiB, 0x4833, 2}};
    QTest::newRow("SDD-1") << 6 << int(B::Sdd1) << 4 * MiB << 0
                           << std::vector<RegisterWrite>{{0, 0x4804, 0},
                                                         {MiB, 0x4804, 1},
                                                         {2 * MiB, 0x4804, 2},
                                                         {3 * MiB, 0x4804, 3}};
    // 3 * MiB / 2 is 1.5 MiB, or 48 chunks of 32 KiB.
    QTest::newRow("CX4 '2'") << 7 << int(B::Cx4ChipPair) << 3 * MiB / 2 << 0x32
                             << std::vector<RegisterWrite>{{0, 0x7F52, 0}};
    QTest::newRow("CX4 '3'") << 7 << int(B::Cx4SingleChip) << 3 * MiB / 2 << 0x33
                             << std::vector<RegisterWrite>{{0, 0x7F52, 1}};
    // A header byte other than '2' or '3' leaves 0x7F52 unwritten.
    QTest::newRow("CX4 'A'") << 7 << int(B::LoRom) << MiB << 0x41 << std::vector<RegisterWrite>{};
    // A read header byte of 0x00 is a header like any other: only an unread one fails the chunk.
    QTest::newRow("CX4 0x00") << 7 << int(B::LoRom) << MiB << 0x00 << std::vector<RegisterWrite>{};
}

// Walks a whole dump chunk by chunk and notes, for every register write, the chunk it preceded.
void TestSfcDriver::register_writes_of_a_dump()
{
    QFETCH(int, type);
    QFETCH(int, board);
    QFETCH(int, rom_size);
    QFETCH(int, header);
    QFETCH(std::vector<RegisterWrite>, expected);
    Bench bench(sim::SnesBoardType(board), size_t(rom_size), 400, uint8_t(header));

    sfc_set_selected_mmc_type(type);
    // A successful init returns the ROM chunk size, 32 KiB.
    QCOMPARE(sfc_rom_init(), 32 * KiB);
    std::vector<uchar> image(static_cast<size_t>(rom_size));
    std::vector<RegisterWrite> seen;
    // The log is cleared before each chunk, so every command found afterwards belongs to that
    // chunk's offset.
    for (int offset = 0; offset < rom_size; offset += 32 * KiB) {
        bench.model.clear_log();
        QCOMPARE(sfc_read_rom_chunk(offset, image.data() + offset, 32 * KiB), 32 * KiB);
        for (const sim::SfcCommandRecord &c : bench.model.commands()) {
            // Only commands with code 0x03 are counted as register writes.
            if (c.command == 0x03)
                seen.push_back({offset, int(c.address), c.value});
        }
    }
    QCOMPARE(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].before_chunk, expected[i].before_chunk);
        // Addresses are compared as hex strings, so a failure prints them in hex.
        QCOMPARE(QString::number(seen[i].address, 16), QString::number(expected[i].address, 16));
        QCOMPARE(seen[i].value, expected[i].value);
    }
    // A matching image shows that every register write took effect before the chunk that needed
    // it.
    QVERIFY(image == bench.cartridge.rom());
    QVERIFY(bench.model.violations().empty());
}

// The header byte sits at image offset 0x7FC9. On LoROM bank 0x00 that is bus 0x8000 + 0x7FC9 =
// 0x00FFC9. It must be read once, for chunk 0 only, and not again for later chunks.
void TestSfcDriver::cx4_reads_the_header_once()
{
    Bench bench(sim::SnesBoardType::Cx4ChipPair, 3 * MiB / 2, 400, 0x32);
    sfc_set_selected_mmc_type(7);
    QCOMPARE(sfc_rom_init(), 32 * KiB);
    std::vector<uchar> chunk(32 * KiB);
    int header_reads = 0;
    // Checks chunks 0 to 3, at offsets 0, 32K, 64K and 96K.
    for (int offset = 0; offset < 4 * 32 * KiB; offset += 32 * KiB) {
        bench.model.clear_log();
        sfc_read_rom_chunk(offset, chunk.data(), 32 * KiB);
        for (const sim::SfcCommandRecord &c : bench.model.commands()) {
            if (c.command == 0x02) {
                QCOMPARE(offset, 0);
                QCOMPARE(c.address, 0x00FFC9u);
                QCOMPARE(c.length, 1u);
                ++header_reads;
            }
        }
    }
    QCOMPARE(header_reads, 1);
}

void TestSfcDriver::chunk_fails_when_its_register_step_fails_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("writes_taken"); // CMD.CMD writes of the chunk that still go; -1: all
    QTest::addColumn<bool>("answers");     // false: no answer can be read

    using B = sim::SnesBoardType;
    // The header read is sent, but no reply can be read.
    QTest::newRow("CX4 header answer lost") << 7 << int(B::Cx4ChipPair) << 0 << -1 << false;
    // Blocking every command write stops the header read itself.
    QTest::newRow("CX4 header command not sent") << 7 << int(B::Cx4ChipPair) << 0 << 0 << true;
    // The header read goes through, and only the 0x7F52 write that follows is refused.
    QTest::newRow("CX4 0x7F52 not sent") << 7 << int(B::Cx4ChipPair) << 0 << 1 << true;
    // Offset 1 MiB is the first chunk that writes 0x4833. The earlier chunks are read first so the
    // driver reaches that step.
    QTest::newRow("SPC7110 0x4833 not sent") << 5 << int(B::Spc7110) << MiB << 0 << true;
    QTest::newRow("SDD-1 0x4804 not sent") << 6 << int(B::Sdd1) << 0 << 0 << true;
}

// Firmware 400 reads the chunk itself without a command, so only the step before it fails: the
// chunk would otherwise come from the wrong MiB or the wrong chip wiring.
void TestSfcDriver::chunk_fails_when_its_register_step_fails()
{
    QFETCH(int, type);
    QFETCH(int, board);
    QFETCH(int, offset);
    QFETCH(int, writes_taken);
    QFETCH(bool, answers);
    // Every row uses a 1.5 MiB image with header '2', which matters only for the CX4 rows.
    Bench bench(sim::SnesBoardType(board), 3 * MiB / 2, 400, 0x32);
    sfc_set_selected_mmc_type(type);
    QCOMPARE(sfc_rom_init(), 32 * KiB);
    std::vector<uchar> chunk(32 * KiB);
    for (int o = 0; o < offset; o += 32 * KiB)
        QCOMPARE(sfc_read_rom_chunk(o, chunk.data(), 32 * KiB), 32 * KiB);

    if (writes_taken >= 0)
        bench.reader.refuse_command_writes_after(size_t(writes_taken));
    if (!answers)
        bench.reader.set_answer_mode(sim::AnswerMode::None);
    // The 0xEE fill shows that a failed chunk copies nothing into the caller's buffer.
    std::fill(chunk.begin(), chunk.end(), uchar(0xEE));
    QCOMPARE(sfc_read_rom_chunk(offset, chunk.data(), 32 * KiB), 0);
    QVERIFY(std::all_of(chunk.begin(), chunk.end(), [](uchar b) { return b == 0xEE; }));
}

// Nothing can be dumped or saved without a map, so the device is reported not ready and untouched.
void TestSfcDriver::unknown_board_type_gives_no_map()
{
    Bench bench(sim::SnesBoardType::LoRom, MiB);
    sfc_set_selected_mmc_type(1);
    // A successful save init returns the 2 KiB chunk size. The log is cleared after it, so any
    // later device access would show.
    QCOMPARE(sfc_sram_init(), 2 * KiB);
    bench.reader.clear_log();

    // 0, 8 and -1 all fall outside types 1 to 7. Both inits must return 0 without reaching the
    // reader.
    for (int type : {0, 8, -1}) {
        sfc_set_selected_mmc_type(type);
        QCOMPARE(sfc_rom_init(), 0);
        QCOMPARE(sfc_sram_init(), 0);
    }
    QVERIFY(bench.reader.log().empty());
    std::vector<uchar> buffer(32 * KiB, 0xEE);
    // With no map set, every chunk entry returns 0, and the buffer and reader log stay untouched.
    QCOMPARE(sfc_read_rom_chunk(0, buffer.data(), 32 * KiB), 0);
    QCOMPARE(sfc_read_sram_chunk(0, buffer.data(), 2 * KiB), 0);
    QCOMPARE(sfc_write_sram_chunk(0, buffer.data(), 2 * KiB), 0);
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uchar b) { return b == 0xEE; }));
    QVERIFY(bench.reader.log().empty());
}

void TestSfcDriver::unplugged_init_keeps_the_previous_map()
{
    Bench bench(sim::SnesBoardType::LoRom, MiB);
    sfc_set_selected_mmc_type(1);
    QCOMPARE(sfc_rom_init(), 32 * KiB);

    bench.reader.set_present(false);
    sfc_set_selected_mmc_type(2);
    // While unplugged, init fails for type 2 and leaves the LoROM map of the earlier init in
    // place.
    QCOMPARE(sfc_rom_init(), 0);
    QCOMPARE(sfc_sram_init(), 0);

    bench.reader.set_present(true);
    QVERIFY(open_device()); // the failed open forgot the drive
    bench.reader.clear_log();
    std::vector<uchar> chunk(32 * KiB);
    // Offset 32 KiB is LoROM bank 0x01 from 0x8000, so a single bulk read at 0x018000 is expected.
    QCOMPARE(sfc_read_rom_chunk(32 * KiB, chunk.data(), 32 * KiB), 32 * KiB);
    const auto log = bench.reader.log();
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].offset, uint64_t(0x018000)); // LoROM bank 0x01, not HiROM bank 0xC0
}

void TestSfcDriver::init_refreshes_the_firmware_version()
{
    Bench bench(sim::SnesBoardType::HiRom, 4 * MiB, 300);
    // A stale value that init must overwrite with the version the device reports.
    sfc_firmware_version = 999;
    sfc_set_selected_mmc_type(2);
    QCOMPARE(sfc_rom_init(), 32 * KiB);
    QCOMPARE(sfc_firmware_version, 300);

    bench.model.clear_log();
    std::vector<uchar> chunk(32 * KiB);
    QCOMPARE(sfc_read_rom_chunk(0, chunk.data(), 32 * KiB), 32 * KiB);
    const auto commands = bench.model.commands();
    QCOMPARE(commands.size(), size_t(1));
    // At version 300, chunk 0 is read through one command 0x04 whose address field is 1, and the
    // data still match the ROM.
    QCOMPARE(commands[0].command, uint8_t(0x04));
    QCOMPARE(commands[0].address, 1u);
    QVERIFY(std::equal(chunk.begin(), chunk.end(), bench.cartridge.rom().begin()));
}

void TestSfcDriver::chunk_reads_pass_up_the_bytes_delivered()
{
    Bench bench(sim::SnesBoardType::HiRom, 4 * MiB);
    sfc_set_selected_mmc_type(2);
    QCOMPARE(sfc_rom_init(), 32 * KiB);
    // HiROM chunk 1 starts at bus 0xC08000. Cutting the read 100 bytes in makes the entry return
    // exactly 100. Once unplugged, it returns 0.
    bench.model.cut_bulk_read_at(0xC08000 + 100);
    std::vector<uchar> chunk(32 * KiB);
    QCOMPARE(sfc_read_rom_chunk(32 * KiB, chunk.data(), 32 * KiB), 100);
    bench.reader.set_present(false);
    QCOMPARE(sfc_read_rom_chunk(0, chunk.data(), 32 * KiB), 0);
}

void TestSfcDriver::save_chunks_follow_the_board_window()
{
    struct Case {
        sim::SnesBoardType board;
        int type;
        // The bus address of the first 2 KiB save chunk: 0x700000 for LoROM, and 0x306000 for
        // HiROM and SDD-1.
        uint32_t first_bus; // where the save image starts on the bus
    };
    const Case cases[] = {
        {sim::SnesBoardType::LoRom, 1, 0x700000},
        {sim::SnesBoardType::HiRom, 2, 0x306000},
        {sim::SnesBoardType::Sdd1, 6, 0x306000},
    };
    for (const Case &c : cases) {
        Bench bench(c.board, 2 * MiB);
        for (size_t i = 0; i < bench.cartridge.ram().size(); ++i)
            bench.cartridge.ram()[i] = uint8_t(i * 3 + (i >> 11));
        sfc_set_selected_mmc_type(c.type);
        QCOMPARE(sfc_sram_init(), 2 * KiB);
        bench.model.clear_log();
        std::vector<uchar> save(32 * KiB);
        // Sixteen 2 KiB chunks cover the 32 KiB of save RAM.
        for (int offset = 0; offset < 32 * KiB; offset += 2 * KiB)
            QCOMPARE(sfc_read_sram_chunk(offset, save.data() + offset, 2 * KiB), 2 * KiB);
        QVERIFY(save == bench.cartridge.ram());
        QCOMPARE(bench.model.commands().front().address, c.first_bus);
    }
}

void TestSfcDriver::save_chunk_write_fails_when_a_block_is_lost()
{
    Bench bench(sim::SnesBoardType::LoRom, MiB);
    sfc_set_selected_mmc_type(1);
    QCOMPARE(sfc_sram_init(), 2 * KiB);
    std::vector<uchar> data(2 * KiB, 0x42);
    // A write at offset 2 KiB must land in RAM bytes 2048 to 4095.
    QCOMPARE(sfc_write_sram_chunk(2 * KiB, data.data(), 2 * KiB), 2 * KiB);
    QVERIFY(std::all_of(bench.cartridge.ram().begin() + 2 * KiB, bench.cartridge.ram().begin() + 4 * KiB,
                        [](uint8_t b) { return b == 0x42; }));
    bench.reader.set_present(false);
    // With the device gone, the write reports 0 bytes.
    QCOMPARE(sfc_write_sram_chunk(4 * KiB, data.data(), 2 * KiB), 0);
}

void TestSfcDriver::flash_entries_report_not_ready()
{
    Bench bench(sim::SnesBoardType::LoRom, MiB);
    // Flash init opens the device but returns 0. Flash writes return 0 for both an empty write and
    // a one-byte write.
    QCOMPARE(sfc_flash_init(), 0);
    QVERIFY(!bench.reader.log().empty()); // the device was opened
    uchar byte = 0;
    QCOMPARE(sfc_flash_write(0, nullptr, 0), 0);
    QCOMPARE(sfc_flash_write(0, &byte, 1), 0);
}

QTEST_APPLESS_MAIN(TestSfcDriver)
#include "tst_sfc_driver.moc"
