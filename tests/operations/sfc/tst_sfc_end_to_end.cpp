// The real SFC driver and workers against the simulated cartridge: dumps of every board at old and
// new firmware, save write and read-back, and the failures a user must see as failures.

#include "tests/operations/test_files.h"
#include "tests/operations/worker_log.h"

#include "device/device_state.h"
#include "operations/dump_thread.h"
#include "operations/read_thread.h"
#include "operations/sfc/sfc_driver.h"
#include "operations/sram_thread.h"
#include "tests/sim/random_bytes.h"
#include "tests/sim/sim_reader.h"
#include "tests/sim/snes/hooked_snes_model.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The chunk sizes the driver's ROM and save inits return: 32 KiB and 2 KiB.
constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;
constexpr int rom_chunk = 32 * KiB;
constexpr int save_chunk = 2 * KiB;

using Board = sim::SnesBoardType;

using sim::bytes_of;
using sim::random_bytes;

// Like the driver bench, but with the hooked model, which takes a label prefix next to the version
// and exposes hooks such as on_bulk_read.
struct Bench {
    Bench(Board board, std::vector<uint8_t> rom, size_t ram_size, int version,
          const std::string &label_prefix = "SFC_PCB02_FW")
        : cartridge(sim::snes_board(board), std::move(rom), ram_size),
          model(cartridge, version, label_prefix)
    {
        reader.attach(model);
    }

    sim::SnesCartridge cartridge;
    sim::HookedSnesModel model;
    sim::Reader reader;
};

// A reader that runs no SFC firmware (its bootloader, the NES/FC firmware): it carries out no SFC
// command, and its answer area holds what an earlier command left there.
struct ForeignFirmware {
    // Seeded random bytes fill the answer area, so a stale answer is not all zeros.
    explicit ForeignFirmware(const std::string &label)
    {
        reader.set_device_label(label);
        reader.set_answer(random_bytes(sim::Reader::answer_area_size, 11));
    }

    sim::Reader reader;
};

// Connects a DumpThread to the driver's ROM entries. target keeps the output path for the later
// file checks.
struct Dump {
    QString target;
    DumpThread thread;

    Dump(const QString &file, int rom_size) : target(file)
    {
        thread.file_name = file;
        thread.rom_size = rom_size;
        thread.rom_init = sfc_rom_init;
        thread.rom_read = sfc_read_rom_chunk;
    }
};

enum class Operation { Dump, SaveRead, SaveWrite };

// The SFC driver's workers on one file: a 6 MiB dump or an 8 KiB save read into it, an 8 KiB save
// write from it.
struct SfcOperations {
    // The dump is always 6 MiB, the size of the ExHiROM image the not-ready test uses. The save
    // write runs without a check pass.
    explicit SfcOperations(const QString &file) : dump(file, 6 * MiB)
    {
        read.file_name = write.file_name = file;
        read.ram_size = write.ram_size = 8 * KiB;
        read.save_init = write.save_init = sfc_sram_init;
        read.save_read = write.save_read = sfc_read_sram_chunk;
        write.save_write = sfc_write_sram_chunk;
        write.verify = 0;
    }

    WorkerThread &worker(Operation operation)
    {
        switch (operation) {
        case Operation::Dump:
            return dump.thread;
        case Operation::SaveRead:
            return read;
        case Operation::SaveWrite:
            // SaveWrite breaks out of the switch and returns write below, so every path returns a
            // reference.
            break;
        }
        return write;
    }

    Dump dump;
    ReadThread read;
    SRAMThread write;
};

} // namespace

class TestSfcEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void dump_equals_the_image_data();
    void dump_equals_the_image();
    void dump_without_register_writes_differs();
    void reader_without_sfc_firmware_is_not_ready_data();
    void reader_without_sfc_firmware_is_not_ready();
    void unplugged_mid_dump_is_a_read_error();
    void unread_cx4_header_is_a_read_error();
    void short_bulk_read_is_a_read_error();
    void cancel_mid_dump_writes_no_file();
    void save_write_then_read_round_trips_data();
    void save_write_then_read_round_trips();
    void save_write_failure_data();
    void save_write_failure();
    void save_read_without_device();

private:
    // One temporary directory serves all slots. init empties it before each slot.
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
};

void TestSfcEndToEnd::init()
{
    QVERIFY(dir_.isValid());
    for (const QString &e : dir_entries(dir_.path()))
        QFile::remove(dir_.filePath(e));
    // Reset so that a slot's check of sfc_firmware_version can only pass if that slot's own init
    // set it.
    sfc_firmware_version = 0;
}

void TestSfcEndToEnd::dump_equals_the_image_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("rom_size");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("label");

    struct Row {
        const char *name;
        Board board;
        int type;
        int rom_size;
    };
    // Eight boards times two firmwares gives 16 rows, named like "LoROM, SFC_PCB02_FW400".
    const Row rows[] = {
        {"LoROM", Board::LoRom, 1, 2 * MiB},
        {"HiROM", Board::HiRom, 2, 4 * MiB},
        {"ExHiROM", Board::ExHiRom, 3, 6 * MiB},
        {"Derby Stallion 96", Board::DerbyStallion96, 4, 3 * MiB},
        {"SPC7110", Board::Spc7110, 5, 4 * MiB},
        {"SDD-1", Board::Sdd1, 6, 4 * MiB},
        {"CX4, two chips", Board::Cx4ChipPair, 7, 3 * MiB / 2},
        {"CX4, one chip", Board::Cx4SingleChip, 7, 3 * MiB / 2},
    };
    const struct {
        int version;
        const char *label;
    } firmwares[] = {{400, "SFC_PCB02_FW"}, {300, "SFC_L072_FW"}};
    for (const Row &r : rows) {
        for (const auto &f : firmwares) {
            QTest::addRow("%s, %s%d", r.name, f.label, f.version)
                << int(r.board) << r.type << r.rom_size << f.version << QString(f.label);
        }
    }
}

void TestSfcEndToEnd::dump_equals_the_image()
{
    QFETCH(int, board);
    QFETCH(int, type);
    QFETCH(int, rom_size);
    QFETCH(int, version);
    QFETCH(QString, label);
    // The seed board * 1000 + version gives every row different ROM bytes.
    std::vector<uint8_t> rom = random_bytes(size_t(rom_size), uint32_t(board * 1000 + version));
    // The CX4 boards' title byte tells the driver how the ROM chips are wired.
    if (Board(board) == Board::Cx4ChipPair)
        rom[0x7FC9] = '2';
    if (Board(board) == Board::Cx4SingleChip)
        rom[0x7FC9] = '3';
    // The expected bytes are copied before the vector is moved into the bench.
    const QByteArray image = bytes_of(rom);
    Bench bench(Board(board), std::move(rom), 8 * KiB, version, label.toStdString());

    sfc_set_selected_mmc_type(type);
    Dump dump(path("game.sfc"), rom_size);
    WorkerLog log(dump.thread);
    log.run_to_end();

    QCOMPARE(log.lines(),
             QStringList({"ok Start dump rom to file:" + dump.target, "msg Dump finished.",
                          QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)")
                              .arg(rom_size)
                              .arg(shown_crc(image))}));
    // Progress must run through every 32 KiB chunk of the ROM and end with 1/1. Only one status is
    // allowed, and it must be success.
    QCOMPARE(log.progress(), chunk_progress(rom_size, rom_size, rom_chunk) << "progress 1/1");
    QCOMPARE(log.events.last(), QStringLiteral("status 1"));
    QCOMPARE(log.statuses.count(), 1);
    QVERIFY(file_content(dump.target) == image);
    QCOMPARE(bench.model.violations(), std::vector<std::string>{});
    // The dump's init stored the version of the simulated firmware.
    QCOMPARE(sfc_firmware_version, version);
}

// The simulated boards power on with bank registers a dump must change: a device that drops those
// writes gives another image, which is what makes the dumps above prove the writes happen.
void TestSfcEndToEnd::dump_without_register_writes_differs()
{
    const struct {
        Board board;
        int type;
        int rom_size;
    } rows[] = {{Board::Spc7110, 5, 4 * MiB}, {Board::Sdd1, 6, 4 * MiB},
                {Board::Cx4ChipPair, 7, 3 * MiB / 2}};
    for (const auto &r : rows) {
        std::vector<uint8_t> rom = random_bytes(size_t(r.rom_size), 7);
        rom[0x7FC9] = '2';
        const QByteArray image = bytes_of(rom);
        Bench bench(r.board, std::move(rom), 8 * KiB, 400);
        // The dump still ends with status 1, so only the content of the file shows that the writes
        // were dropped.
        bench.model.ignore_writes(true);
        sfc_set_selected_mmc_type(r.type);
        Dump dump(path("game.sfc"), r.rom_size);
        WorkerLog log(dump.thread);
        log.run_to_end();
        QCOMPARE(log.events.last(), QStringLiteral("status 1"));
        QVERIFY(file_content(dump.target) != image);
    }
}

void TestSfcEndToEnd::reader_without_sfc_firmware_is_not_ready_data()
{
    QTest::addColumn<QString>("label"); // empty: an SFC_PCB02_FW400 reader whose block comes cut
    QTest::addColumn<int>("operation");

    const struct {
        const char *name;
        const char *label;
    } readers[] = {{"bootloader", "BOOT_SFC_V2_400"}, {"NES/FC firmware", "NES_PCB02_FW403"},
                   {"block cut to 5 bytes", ""}};
    const struct {
        const char *name;
        Operation operation;
    } operations[] = {{"dump", Operation::Dump},
                      {"save read", Operation::SaveRead},
                      {"save write", Operation::SaveWrite}};
    for (const auto &r : readers) {
        for (const auto &o : operations)
            QTest::addRow("%s, %s", r.name, o.name) << QString(r.label) << int(o.operation);
    }
}

// Such a reader's answers are stale bytes and, with version 0, its bulk reads come from behind the
// old firmware's bank latch: nothing past the information command may reach it.
void TestSfcEndToEnd::reader_without_sfc_firmware_is_not_ready()
{
    QFETCH(QString, label);
    QFETCH(int, operation);
    std::unique_ptr<Bench> sfc;
    std::unique_ptr<ForeignFirmware> foreign;
    if (label.isEmpty()) {
        // A properly working SFC bench whose information answer is cut to 5 bytes.
        sfc = std::make_unique<Bench>(Board::ExHiRom, random_bytes(6 * MiB, 9), 8 * KiB, 400);
        sfc->reader.cut_next_information_answer(5);
    } else {
        foreign = std::make_unique<ForeignFirmware>(label.toStdString());
    }
    sim::Reader &reader = sfc ? sfc->reader : foreign->reader;
    // Only the save write reads an input file. The other operations would create out.bin, which
    // must not appear.
    const bool writes = Operation(operation) == Operation::SaveWrite;
    const QString file = path(writes ? "in.srm" : "out.bin");
    if (writes)
        put_file(file, bytes_of(random_bytes(8 * KiB, 10)));
    // Type 3 is a valid type, so the failure can only come from the device check.
    sfc_set_selected_mmc_type(3);

    SfcOperations operations(file);
    WorkerLog log(operations.worker(Operation(operation)));
    log.run_to_end();

    // The one line must be the init error, with a single status 0, and the directory must hold
    // nothing but the input file.
    QCOMPARE(log.lines(), QStringList{"err Device init error."});
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    QCOMPARE(log.statuses.count(), 1);
    QCOMPARE(dir_entries(dir_.path()), writes ? QStringList{"in.srm"} : QStringList{});
    for (const sim::CommandBlockRecord &b : reader.command_blocks()) {
        if (b.bytes[1] == 0x0F)
            QCOMPARE(int(b.bytes[2]), 0x01); // the information command, no cartridge command
    }
    for (const sim::LogEntry &e : reader.log())
        QVERIFY(e.kind != sim::LogEntry::Kind::FileRead || e.file.endsWith("T-DRIVER.DMP"));
}

void TestSfcEndToEnd::unplugged_mid_dump_is_a_read_error()
{
    Bench bench(Board::HiRom, random_bytes(MiB, 1), 8 * KiB, 400);
    // Five bulk reads succeed: 5 * 32768 = 163840, which is the offset in the error and the count
    // of progress steps.
    bench.model.unplug_after_bulk_reads(5);
    put_file(path("game.sfc"), "an older dump");
    sfc_set_selected_mmc_type(2);
    Dump dump(path("game.sfc"), MiB);
    WorkerLog log(dump.thread);
    log.run_to_end();

    QCOMPARE(log.lines().last(), QStringLiteral("err Read error : 163840"));
    QCOMPARE(log.progress(), chunk_progress(5 * rom_chunk, MiB, rom_chunk) << "progress 1/1");
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    // The older file keeps its content, and no other file is left in the directory.
    QCOMPARE(file_content(dump.target), QByteArray("an older dump"));
    QCOMPARE(dir_entries(dir_.path()), QStringList{"game.sfc"});
}

void TestSfcEndToEnd::short_bulk_read_is_a_read_error()
{
    Bench bench(Board::LoRom, random_bytes(MiB, 2), 8 * KiB, 400);
    // Chunk 3 is bank 0x03 from 0x8000; only its first 100 bytes come.
    bench.model.cut_bulk_read_at(0x038000 + 100);
    sfc_set_selected_mmc_type(1);
    Dump dump(path("game.sfc"), MiB);
    WorkerLog log(dump.thread);
    log.run_to_end();

    // Chunk 3 starts at 3 * 32768 = 98304.
    QCOMPARE(log.lines().last(), QStringLiteral("err Read error : 98304"));
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    // A failed dump leaves no output file.
    QVERIFY(!QFile::exists(dump.target));
}

// Taken for a 0, the lost header byte would leave a two-chip board on its one-chip wiring.
void TestSfcEndToEnd::unread_cx4_header_is_a_read_error()
{
    std::vector<uint8_t> rom = random_bytes(3 * MiB / 2, 12);
    rom[0x7FC9] = '2';
    Bench bench(Board::Cx4ChipPair, std::move(rom), 8 * KiB, 400);
    // No answer can be read, so the header byte is lost and the very first chunk fails at offset
    // 0.
    bench.reader.set_answer_mode(sim::AnswerMode::None);
    sfc_set_selected_mmc_type(7);
    Dump dump(path("game.sfc"), 3 * MiB / 2);
    WorkerLog log(dump.thread);
    log.run_to_end();

    QCOMPARE(log.lines(), QStringList({"ok Start dump rom to file:" + dump.target, "err Read error : 0"}));
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    QVERIFY(!QFile::exists(dump.target));
}

void TestSfcEndToEnd::cancel_mid_dump_writes_no_file()
{
    Bench bench(Board::HiRom, random_bytes(MiB, 3), 8 * KiB, 400);
    sfc_set_selected_mmc_type(2);
    Dump dump(path("game.sfc"), MiB);
    // The cancel is requested from inside a bulk read. Progress stops after three chunks with no
    // error line, status 0 and no file.
    bench.model.on_bulk_read = [&dump](int read) {
        if (read == 2)
            dump.thread.canceled();
    };
    WorkerLog log(dump.thread);
    log.run_to_end();

    QCOMPARE(log.lines(), QStringList{"ok Start dump rom to file:" + dump.target});
    QCOMPARE(log.progress(), chunk_progress(3 * rom_chunk, MiB, rom_chunk) << "progress 1/1");
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    QVERIFY(!QFile::exists(dump.target));
}

void TestSfcEndToEnd::save_write_then_read_round_trips_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("ram_size");

    // The ROM is 2 MiB on every row. Only the board and the save size change.
    QTest::newRow("LoROM 32K") << int(Board::LoRom) << 1 << 32 * KiB;
    QTest::newRow("LoROM 128K") << int(Board::LoRom) << 1 << 128 * KiB;
    QTest::newRow("HiROM 8K") << int(Board::HiRom) << 2 << 8 * KiB;
    QTest::newRow("HiROM 32K") << int(Board::HiRom) << 2 << 32 * KiB;
    QTest::newRow("ExHiROM 8K") << int(Board::ExHiRom) << 3 << 8 * KiB;
    QTest::newRow("Derby Stallion 96 32K") << int(Board::DerbyStallion96) << 4 << 32 * KiB;
    QTest::newRow("SPC7110 8K") << int(Board::Spc7110) << 5 << 8 * KiB;
    QTest::newRow("SDD-1 8K") << int(Board::Sdd1) << 6 << 8 * KiB;
    QTest::newRow("CX4 8K") << int(Board::Cx4ChipPair) << 7 << 8 * KiB;
}

void TestSfcEndToEnd::save_write_then_read_round_trips()
{
    QFETCH(int, board);
    QFETCH(int, type);
    QFETCH(int, ram_size);
    Bench bench(Board(board), random_bytes(2 * MiB, 4), size_t(ram_size), 400);
    // The seed board + ram_size makes each row's save data differ.
    const QByteArray save = bytes_of(random_bytes(size_t(ram_size), uint32_t(board + ram_size)));
    put_file(path("in.srm"), save);
    sfc_set_selected_mmc_type(type);

    SRAMThread writer;
    writer.file_name = path("in.srm");
    writer.ram_size = ram_size;
    // With verify set, the worker reads the save back and adds the two check lines.
    writer.verify = 1;
    writer.save_init = sfc_sram_init;
    writer.save_read = sfc_read_sram_chunk;
    writer.save_write = sfc_write_sram_chunk;
    WorkerLog write_log(writer);
    write_log.run_to_end();
    QCOMPARE(write_log.lines(),
             QStringList({"ok Start write save to cartridge from file:" + writer.file_name,
                          "msg Read save file...", "msg Read save success...",
                          "msg Write save data to cartridge...", "msg Write finished.",
                          "ok Check writen....", "msg Check success."}));
    QCOMPARE(write_log.events.last(), QStringLiteral("status 1"));
    // After the write, the cartridge RAM equals the input file byte for byte.
    QVERIFY(bytes_of(bench.cartridge.ram()) == save);

    ReadThread reader;
    // Read back into a second file, so the check does not read the input file again.
    reader.file_name = path("out.srm");
    reader.ram_size = ram_size;
    reader.save_init = sfc_sram_init;
    reader.save_read = sfc_read_sram_chunk;
    WorkerLog read_log(reader);
    read_log.run_to_end();
    QCOMPARE(read_log.lines(),
             QStringList({"ok Start read save to file:" + reader.file_name, "msg Read finished.",
                          QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)")
                              .arg(ram_size)
                              .arg(shown_crc(save))}));
    // One progress step per 2 KiB save chunk, then 1/1.
    QCOMPARE(read_log.progress(), chunk_progress(ram_size, ram_size, save_chunk) << "progress 1/1");
    QCOMPARE(read_log.events.last(), QStringLiteral("status 1"));
    QVERIFY(file_content(reader.file_name) == save);
    QCOMPARE(bench.model.violations(), std::vector<std::string>{});
}

void TestSfcEndToEnd::save_write_failure_data()
{
    QTest::addColumn<bool>("ignore_writes");
    QTest::addColumn<int>("blocks_taken"); // save-write blocks before the reader is unplugged; -1 never
    QTest::addColumn<int>("verify");
    QTest::addColumn<QStringList>("last_lines");

    // 8 KiB in 2 KiB chunks gives checks at 0, 2048, 4096 and 6144, each failing because the RAM
    // was never written.
    QTest::newRow("writes ignored, every chunk fails the check")
        << true << -1 << 1
        << QStringList({"err Check error : 0", "err Check error : 2048", "err Check error : 4096",
                        "err Check error : 6144", "err Check failure."});
    // A chunk is five blocks; one that went only partly counts as not written.
    QTest::newRow("2nd block of the 1st chunk refused")
        << false << 1 << 0 << QStringList({"msg Write save data to cartridge...", "err Write error : 0"});
}

void TestSfcEndToEnd::save_write_failure()
{
    QFETCH(bool, ignore_writes);
    QFETCH(int, blocks_taken);
    QFETCH(int, verify);
    QFETCH(QStringList, last_lines);
    Bench bench(Board::HiRom, random_bytes(MiB, 5), 8 * KiB, 400);
    bench.model.ignore_writes(ignore_writes);
    // -1 leaves the reader plugged in for the whole write.
    bench.model.unplug_after_save_writes(blocks_taken);
    put_file(path("in.srm"), bytes_of(random_bytes(8 * KiB, 6)));
    sfc_set_selected_mmc_type(2);
    SRAMThread writer;
    writer.file_name = path("in.srm");
    writer.ram_size = 8 * KiB;
    writer.verify = verify;
    writer.save_init = sfc_sram_init;
    writer.save_read = sfc_read_sram_chunk;
    writer.save_write = sfc_write_sram_chunk;
    WorkerLog log(writer);
    log.run_to_end();

    const QStringList lines = log.lines();
    // Only the tail of the log is compared, as many lines as the row expects.
    QCOMPARE(lines.mid(lines.size() - last_lines.size()), last_lines);
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
}

void TestSfcEndToEnd::save_read_without_device()
{
    Bench bench(Board::LoRom, random_bytes(MiB, 8), 8 * KiB, 400);
    bench.reader.set_present(false);
    sfc_set_selected_mmc_type(1);
    ReadThread reader;
    reader.file_name = path("out.srm");
    reader.ram_size = 8 * KiB;
    reader.save_init = sfc_sram_init;
    reader.save_read = sfc_read_sram_chunk;
    WorkerLog log(reader);
    log.run_to_end();
    // Save init fails before any file is opened, so out.srm is never created.
    QCOMPARE(log.lines(), QStringList{"err Device init error."});
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    QVERIFY(!QFile::exists(reader.file_name));
}

// Unlike the facts test, this one creates a QCoreApplication before running its slots.
QTEST_GUILESS_MAIN(TestSfcEndToEnd)
#include "tst_sfc_end_to_end.moc"
