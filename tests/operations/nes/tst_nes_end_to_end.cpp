// The NES/FC worker, the mapper-script host and the engine against the simulated reader's NES
// firmware, at firmware 402 and 403, with the fixture mapper scripts: dumps of every modelled board,
// flash then dump, Cancel in a never-ending erase, a lost erase command, save write then read, hostile
// scripts, and runs in a row.

#include "tests/operations/fake_clock.h"
#include "tests/operations/run_deadline.h"
#include "tests/operations/test_files.h"
#include "tests/operations/worker_log.h"

#include "device/nes_command_set.h"
#include "operations/nes/mapper_folder.h"
#include "operations/thread_nes.h"
#include "tests/sim/nes/nes_cartridge.h"
#include "tests/sim/nes/nes_command_check.h"
#include "tests/sim/nes/nes_firmware_model.h"
#include "tests/sim/random_bytes.h"
#include "tests/sim/sim_reader.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

constexpr int KiB = 1024;

using Board = sim::NesBoardType;
using Mirroring = sim::NesMirroring;

using sim::bytes_of;

// A cartridge as a row describes it.
struct Cart {
    Board board;
    int prg;
    int chr;
    int ram; // PRG-RAM with a battery; 0 none
    Mirroring mirroring = Mirroring::Vertical; // soldered boards only
};

const char *script_of(Board board)
{
    switch (board) {
    case Board::Mmc1: return "1.nut";
    case Board::Mmc3: return "4.nut";
    case Board::Gxrom: return "66.nut";
    default: return "0.nut";
    }
}

sim::NesCartridgeContents contents_of(const Cart &c, uint32_t seed)
{
    sim::NesCartridgeContents contents;
    contents.prg = sim::random_bytes(size_t(c.prg), seed);
    contents.chr = sim::random_bytes(size_t(c.chr), seed + 1);
    contents.prg_ram_size = size_t(c.ram);
    contents.battery = c.ram != 0;
    contents.mirroring = c.mirroring;
    return contents;
}

// The 16 header bytes a dump must write, built here from the iNES layout, not by the client's code.
QByteArray ines_header(int mapper, int prg, int chr, bool battery, bool vertical)
{
    QByteArray h(16, '\0');
    h[0] = 'N';
    h[1] = 'E';
    h[2] = 'S';
    h[3] = 0x1A;
    h[4] = char(prg / (16 * KiB));
    h[5] = char(chr / (8 * KiB));
    h[6] = char(((mapper & 0x0F) << 4) | (battery ? 0x02 : 0) | (vertical ? 0x01 : 0));
    h[7] = char(mapper & 0xF0);
    return h;
}

// The reader's NES firmware at `version` with one cartridge in the slot.
struct Bench {
    // `watch` sees every command and DUMP.ROM read before the firmware.
    Bench(const Cart &c, int version, uint32_t seed = 1, sim::Model *watch = nullptr)
        : cartridge(sim::nes_board(c.board), contents_of(c, seed)), firmware(cartridge)
    {
        reader.set_device_label("NES_PCB02_FW" + std::to_string(version));
        reader.set_block_key({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        if (watch)
            reader.attach(*watch);
        reader.attach(firmware);
    }

    // The image a dump of this cartridge must give, header included.
    QByteArray image(int ram_size) const
    {
        const sim::NesImageFacts facts = cartridge.facts();
        return ines_header(facts.mapper, int(facts.prg_size), int(facts.chr_size), ram_size != 0,
                           facts.mirroring == Mirroring::Vertical)
               + bytes_of(cartridge.rom_image());
    }

    sim::NesCartridge cartridge;
    sim::NesFirmwareModel firmware;
    sim::Reader reader;
};

// Counts the reads of one erase poll (1 KiB at CPU 0xE000, or at PPU 0 for CHR) and lets the test
// know when the third has gone by. It takes nothing: the firmware attached after it answers.
class PollWatch : public sim::Model {
public:
    explicit PollWatch(bool chr) : command_(chr ? 0x07 : 0x04), address_(chr ? 0x0000 : 0xE000) {}

    QSemaphore polling;

    // Below 403 the poll is a read command.
    bool command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &) override
    {
        for (size_t at = 0; at + 512 <= length; at += 512) {
            const uint8_t *b = blocks + at;
            if (b[2] == command_ && (b[4] | b[5] << 8) == address_ && (b[8] | b[9] << 8) == 1024)
                seen();
        }
        return false;
    }
    // From 403 on it reads DUMP.ROM, whose offset is the address (PPU space below 0x4000).
    size_t bulk_read(uint64_t offset, uint8_t *, size_t length) override
    {
        if (offset == uint64_t(address_) && length == 1024)
            seen();
        return 0;
    }

private:
    void seen()
    {
        if (++polls_ == 3)
            polling.release();
    }
    const int command_;
    const int address_;
    std::atomic<int> polls_{0};
};

QByteArray random_file(int size, uint32_t seed)
{
    return bytes_of(sim::random_bytes(size_t(size), seed));
}

// While it lives, threads started without a stack size of their own get a small one, as on
// systems whose default thread stack is small.
class SmallDefaultThreadStack {
public:
    explicit SmallDefaultThreadStack(size_t bytes)
    {
        saved_ = pthread_getattr_default_np(&default_) == 0;
        if (!saved_)
            return;
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, bytes);
        pthread_setattr_default_np(&small);
        pthread_attr_destroy(&small);
    }
    ~SmallDefaultThreadStack()
    {
        if (saved_) {
            pthread_setattr_default_np(&default_);
            pthread_attr_destroy(&default_);
        }
    }
    SmallDefaultThreadStack(const SmallDefaultThreadStack &) = delete;
    SmallDefaultThreadStack &operator=(const SmallDefaultThreadStack &) = delete;

private:
    pthread_attr_t default_;
    bool saved_;
};

// Whether any NES block among `blocks` writes to CPU `address`: a single write, or an entry of a
// write list.
bool writes_at(const std::vector<sim::CommandBlockRecord> &blocks, int address)
{
    for (const sim::CommandBlockRecord &record : blocks) {
        const uint8_t *b = record.bytes.data();
        if (b[1] != 0x0E)
            continue;
        if ((b[2] == 0x05 || b[2] == 0x06) && (b[4] | b[5] << 8) == address)
            return true;
        for (int i = 0; b[2] == 0x13 && i < b[3]; ++i) {
            if ((b[12 + 4 * i] | b[13 + 4 * i] << 8) == address)
                return true;
        }
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Cart)

class TestNesEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dump_equals_the_image_data();
    void dump_equals_the_image();
    void short_answers_fail_the_dump_data();
    void short_answers_fail_the_dump();
    void flash_then_dump_round_trips_data();
    void flash_then_dump_round_trips();
    void cancel_in_a_never_ending_erase_fails_data();
    void cancel_in_a_never_ending_erase_fails();
    void a_lost_erase_command_programs_nothing_data();
    void a_lost_erase_command_programs_nothing();
    void save_write_then_read_round_trips_data();
    void save_write_then_read_round_trips();
    void lost_save_write_fails_only_the_check_data();
    void lost_save_write_fails_only_the_check();
    void hostile_script_fails_the_run_data();
    void hostile_script_fails_the_run();
    void runs_in_a_row_leave_nothing_behind();

private:
    QString path(const QString &name) const { return dir_.filePath(name); }
    // A dump of `cart` with the page values a user would choose for it.
    void prepare_dump(ThreadNES &nes, const Cart &cart, const QString &script);
    // One run to its end; what it emitted.
    QStringList run_once(ThreadNES &nes);

    QTemporaryDir dir_;
    QTemporaryDir scripts_; // hostile scripts, written per case
};

void TestNesEndToEnd::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(scripts_.isValid());
    // The fixtures lie where the worker looks by default.
    QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/mapper/4.nut"),
             "the mapper scripts were not copied beside the test");
}

void TestNesEndToEnd::init()
{
    for (const QString &e : dir_entries(dir_.path()))
        QFile::remove(dir_.filePath(e));
    fake::install_clock(); // the erase polls wait a second each
}

void TestNesEndToEnd::cleanup()
{
    fake::remove_clock();
    set_mapper_script_folder(QString());
}

void TestNesEndToEnd::prepare_dump(ThreadNES &nes, const Cart &cart, const QString &script)
{
    nes.mode = int(NesMode::Dump);
    nes.file_name = path("game.nes");
    nes.mapper_name = script;
    nes.mapper_number = sim::nes_board(cart.board).mapper;
    nes.prg_size = cart.prg;
    nes.chr_size = cart.chr;
    nes.ram_size = cart.ram;
    nes.verify = 0;
    nes.phi2_option = 0;
}

QStringList TestNesEndToEnd::run_once(ThreadNES &nes)
{
    WorkerLog log(nes);
    log.run_to_end();
    return log.events;
}

void TestNesEndToEnd::dump_equals_the_image_data()
{
    QTest::addColumn<Cart>("cart");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("phi2");

    const struct {
        const char *name;
        Cart cart;
    } carts[] = {
        {"NROM-128, horizontal", {Board::Nrom, 16 * KiB, 8 * KiB, 0, Mirroring::Horizontal}},
        {"NROM-256, vertical", {Board::Nrom, 32 * KiB, 8 * KiB, 0, Mirroring::Vertical}},
        {"MMC1 with battery RAM", {Board::Mmc1, 128 * KiB, 64 * KiB, 8 * KiB}},
        {"MMC3 with battery RAM", {Board::Mmc3, 256 * KiB, 128 * KiB, 8 * KiB}},
        {"MMC3, CHR RAM", {Board::Mmc3, 128 * KiB, 0, 0}},
        {"GxROM, horizontal", {Board::Gxrom, 128 * KiB, 32 * KiB, 0, Mirroring::Horizontal}},
        {"flash board", {Board::Flash, 32 * KiB, 8 * KiB, 0, Mirroring::Vertical}},
    };
    for (const auto &c : carts) {
        for (int version : {402, 403})
            QTest::addRow("%s, FW%d", c.name, version) << c.cart << version << false;
    }
    // 66.nut queues its bank writes with cpu_write: with phi2 sync they wait for the next read and
    // travel with it (a write-list transaction from 403 on, single writes ahead of it below).
    QTest::newRow("GxROM, phi2 sync, FW403") << carts[5].cart << 403 << true;
    QTest::newRow("GxROM, phi2 sync, FW402") << carts[5].cart << 402 << true;
}

void TestNesEndToEnd::dump_equals_the_image()
{
    QFETCH(Cart, cart);
    QFETCH(int, version);
    QFETCH(bool, phi2);
    Bench bench(cart, version, uint32_t(cart.prg + version));
    ThreadNES nes;
    prepare_dump(nes, cart, script_of(cart.board));
    nes.phi2_option = phi2 ? 1 : 0;
    WorkerLog log(nes);
    log.run_to_end();

    const QByteArray image = bench.image(cart.ram);
    const QByteArray written = file_content(nes.file_name);
    QCOMPARE(written.size(), image.size());
    QCOMPARE(written.left(16).toHex(' '), image.left(16).toHex(' '));
    QVERIFY(written == image);

    const QByteArray prg = image.mid(16, cart.prg);
    const QByteArray chr = image.mid(16 + cart.prg);
    QStringList tail{"msg PRG CRC: 0x" + shown_crc(prg).rightJustified(8, '0')};
    if (cart.chr != 0)
        tail << "msg CHR CRC: 0x" + shown_crc(chr).rightJustified(8, '0');
    tail << QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)").arg(image.size()).arg(shown_crc(image));
    const QStringList lines = log.lines();
    QCOMPARE(lines.mid(lines.size() - tail.size()), tail);
    QCOMPARE(log.events.last(), QStringLiteral("status 1"));
    QCOMPARE(bench.firmware.refused().size(), size_t(0));
}

void TestNesEndToEnd::short_answers_fail_the_dump_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("short_read"); // index of the read that comes short; -1 the mirroring
    QTest::addColumn<QString>("line");
    // Cartridge reads: the probe, then the script's PRG windows of 16 KiB from buffer index 16; below
    // 403 each read goes in pieces of 2 KiB (the probe takes four).
    QTest::newRow("second PRG window, FW403") << 403 << 2 << "err Read error : 16400";
    QTest::newRow("fifth piece of the first window, FW402") << 402 << 8 << "err Read error : 8208";
    QTest::newRow("mirroring answer, FW403") << 403 << -1 << "err Read error : 6";
}

// A transfer that delivers less than asked ends the dump without a file.
void TestNesEndToEnd::short_answers_fail_the_dump()
{
    QFETCH(int, version);
    QFETCH(int, short_read);
    QFETCH(QString, line);
    const Cart cart{Board::Mmc3, 64 * KiB, 8 * KiB, 0};
    Bench bench(cart, version);
    if (short_read < 0)
        bench.firmware.fail_mirroring();
    else
        bench.firmware.short_read(short_read, 0);
    ThreadNES nes;
    prepare_dump(nes, cart, "4.nut");
    WorkerLog log(nes);
    log.run_to_end();

    QVERIFY2(log.lines().contains(line), qPrintable(log.lines().join('\n')));
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    QVERIFY(!QFile::exists(nes.file_name));
}

void TestNesEndToEnd::flash_then_dump_round_trips_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("prg");
    QTest::addColumn<bool>("trainer");
    for (int version : {402, 403}) {
        QTest::addRow("32 KiB PRG, FW%d", version) << version << 32 * KiB << false;
        QTest::addRow("16 KiB PRG, FW%d", version) << version << 16 * KiB << false;
        QTest::addRow("with trainer, FW%d", version) << version << 32 * KiB << true;
    }
}

void TestNesEndToEnd::flash_then_dump_round_trips()
{
    QFETCH(int, version);
    QFETCH(int, prg);
    QFETCH(bool, trainer);
    // The board starts with other data in both chips: only a real erase and program give the image.
    Bench bench({Board::Flash, 32 * KiB, 8 * KiB, 0}, version, 77);
    const QByteArray prg_data = random_file(prg, 5);
    const QByteArray chr_data = random_file(8 * KiB, 6);
    QByteArray header = ines_header(0, prg, 8 * KiB, false, true);
    if (trainer)
        header[6] = char(header[6] | 0x04);
    put_file(path("in.nes"), header + (trainer ? QByteArray(512, '\x5A') : QByteArray()) + prg_data + chr_data);

    ThreadNES nes;
    nes.mode = int(NesMode::Flash);
    nes.file_name = path("in.nes");
    WorkerLog flash(nes);
    flash.run_to_end();
    QCOMPARE(flash.events.last(), QStringLiteral("status 1"));
    QVERIFY2(flash.lines().contains("msg Flash finish."), qPrintable(flash.lines().join('\n')));
    QCOMPARE(bench.cartridge.prg().erases(), 1);
    QCOMPARE(bench.cartridge.chr().erases(), 1);
    QVERIFY(bytes_of(bench.cartridge.prg().bytes()).left(prg) == prg_data);
    QVERIFY(bytes_of(bench.cartridge.prg().bytes()).mid(prg) == QByteArray(32 * KiB - prg, '\xFF'));
    QVERIFY(bytes_of(bench.cartridge.chr().bytes()) == chr_data);

    const Cart as_flashed{Board::Flash, prg, 8 * KiB, 0};
    prepare_dump(nes, as_flashed, "0.nut");
    WorkerLog dump(nes);
    dump.run_to_end();
    QCOMPARE(dump.events.last(), QStringLiteral("status 1"));
    QVERIFY(file_content(nes.file_name) == ines_header(0, prg, 8 * KiB, false, true) + prg_data + chr_data);
    QCOMPARE(bench.firmware.refused().size(), size_t(0));
}

void TestNesEndToEnd::cancel_in_a_never_ending_erase_fails_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("chr"); // the CHR chip's erase is the one that never ends
    QTest::newRow("PRG erase, FW403") << 403 << false;
    QTest::newRow("PRG erase, FW402") << 402 << false;
    QTest::newRow("CHR erase, FW403") << 403 << true;
}

void TestNesEndToEnd::cancel_in_a_never_ending_erase_fails()
{
    QFETCH(int, version);
    QFETCH(bool, chr);
    PollWatch watch(chr);
    Bench bench({Board::Flash, 32 * KiB, 8 * KiB, 0}, version, 1, &watch);
    (chr ? bench.cartridge.chr() : bench.cartridge.prg()).set_erase_polls(sim::NesMemory::never);
    put_file(path("in.nes"), ines_header(0, 32 * KiB, 8 * KiB, false, true) + random_file(40 * KiB, 3));

    ThreadNES nes;
    nes.mode = int(NesMode::Flash);
    nes.file_name = path("in.nes");
    WorkerLog log(nes);
    nes.start();
    QVERIFY(watch.polling.tryAcquire(1, run_limit_ms));
    nes.canceled();
    QVERIFY(nes.wait(run_limit_ms));

    const QString script = QCoreApplication::applicationDirPath() + "/mapper/0.nut";
    QCOMPARE(log.lines().last(), "err Script execute error:" + script);
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    QVERIFY(!log.lines().contains("msg Start flash PRG..."));
}

void TestNesEndToEnd::a_lost_erase_command_programs_nothing_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("chr");               // the CHR chip's erase command is the one lost
    QTest::addColumn<bool>("smaller_image_first"); // the PRG chip reads 0xFF where the poll looks
    QTest::newRow("PRG, FW403") << 403 << false << false;
    QTest::newRow("PRG, FW402") << 402 << false << false;
    QTest::newRow("CHR, FW403") << 403 << true << false;
    QTest::newRow("PRG, blank at the poll address, FW403") << 403 << false << true;
}

// The erase sequence goes out in one command write; the reader loses that one and is there again
// for the polls. The chip never erased must not be polled for ever, nor be programmed.
void TestNesEndToEnd::a_lost_erase_command_programs_nothing()
{
    QFETCH(int, version);
    QFETCH(bool, chr);
    QFETCH(bool, smaller_image_first);
    Bench bench({Board::Flash, 32 * KiB, 8 * KiB, 0}, version, 77);
    ThreadNES nes;
    nes.mode = int(NesMode::Flash);
    nes.file_name = path("in.nes");
    if (smaller_image_first) {
        put_file(nes.file_name, ines_header(0, 16 * KiB, 8 * KiB, false, true) + random_file(24 * KiB, 8));
        QCOMPARE(run_once(nes).last(), QStringLiteral("status 1"));
        QCOMPARE(bench.cartridge.prg().bytes()[0x6000], uint8_t(0xFF));
    }
    const QByteArray image = random_file(40 * KiB, 9);
    put_file(nes.file_name, ines_header(0, 32 * KiB, 8 * KiB, false, true) + image);
    const std::vector<uint8_t> prg_before = bench.cartridge.prg().bytes();
    const std::vector<uint8_t> chr_before = bench.cartridge.chr().bytes();
    const int prg_erases = bench.cartridge.prg().erases();
    const int chr_erases = bench.cartridge.chr().erases();
    // 0x06 carries the PRG chip's sequence (CPU writes to the flash), 0x08 the CHR chip's.
    const uint8_t lost = chr ? 0x08 : 0x06;
    bench.reader.refuse_command_write_where([lost](const uint8_t *data, size_t length) {
        return sim::nes_write_carries(data, length, lost);
    });

    const QStringList events = run_once(nes);
    QCOMPARE(events.last(), QStringLiteral("status 0"));
    const QString chip = chr ? "CHR" : "PRG";
    QVERIFY2(events.contains("err Erase " + chip + " error: the erase command did not reach the reader."),
             qPrintable(events.join('\n')));
    QVERIFY(!events.contains("msg Start flash PRG..."));
    QCOMPARE(bench.cartridge.chr().erases(), chr_erases);
    QVERIFY(bench.cartridge.chr().bytes() == chr_before);
    if (chr) {
        QCOMPARE(bench.cartridge.prg().erases(), prg_erases + 1);
        QVERIFY(bytes_of(bench.cartridge.prg().bytes()) == QByteArray(32 * KiB, '\xFF'));
    } else {
        QCOMPARE(bench.cartridge.prg().erases(), prg_erases);
        QVERIFY(bench.cartridge.prg().bytes() == prg_before);
    }

    // The reader takes every write again: the same flash goes through.
    QCOMPARE(run_once(nes).last(), QStringLiteral("status 1"));
    QVERIFY(bytes_of(bench.cartridge.prg().bytes()) == image.left(32 * KiB));
    QVERIFY(bytes_of(bench.cartridge.chr().bytes()) == image.mid(32 * KiB));
    QCOMPARE(bench.firmware.refused().size(), size_t(0));
}

void TestNesEndToEnd::save_write_then_read_round_trips_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("verify");
    for (Board board : {Board::Mmc1, Board::Mmc3}) {
        for (int version : {402, 403}) {
            for (int verify : {0, 1, -1}) {
                QTest::addRow("%s, FW%d, verify %d", board == Board::Mmc1 ? "MMC1" : "MMC3", version, verify)
                    << int(board) << version << verify;
            }
        }
    }
}

void TestNesEndToEnd::save_write_then_read_round_trips()
{
    QFETCH(int, board);
    QFETCH(int, version);
    QFETCH(int, verify);
    const Cart cart{Board(board), 128 * KiB, 8 * KiB, 8 * KiB};
    Bench bench(cart, version);
    const QByteArray save = random_file(8 * KiB, uint32_t(board + version));
    put_file(path("in.sav"), save);

    ThreadNES nes;
    prepare_dump(nes, cart, script_of(cart.board));
    nes.mode = int(NesMode::WriteSave);
    nes.file_name = path("in.sav");
    nes.verify = verify;
    WorkerLog write(nes);
    write.run_to_end();
    QCOMPARE(write.events.last(), QStringLiteral("status 1"));
    QCOMPARE(write.lines().contains("ok Check success."), verify != 0);
    QVERIFY(bytes_of(bench.cartridge.prg_ram().bytes()) == save);

    nes.mode = int(NesMode::ReadSave);
    nes.file_name = path("out.sav");
    WorkerLog read(nes);
    read.run_to_end();
    QCOMPARE(read.events.last(), QStringLiteral("status 1"));
    QVERIFY(file_content(nes.file_name) == save);
    QVERIFY(read.lines().contains("msg SRAM CRC: 0x" + shown_crc(save).rightJustified(8, '0')));
    QCOMPARE(bench.firmware.refused().size(), size_t(0));
}

void TestNesEndToEnd::lost_save_write_fails_only_the_check_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("verify");
    QTest::addColumn<int>("status");
    for (int version : {402, 403}) {
        QTest::addRow("checked, FW%d", version) << version << 1 << 0;
        QTest::addRow("unchecked, FW%d", version) << version << 0 << 1;
    }
}

// The device drops one block of the save: only the read-back check can tell.
void TestNesEndToEnd::lost_save_write_fails_only_the_check()
{
    QFETCH(int, version);
    QFETCH(int, verify);
    QFETCH(int, status);
    const Cart cart{Board::Mmc3, 128 * KiB, 8 * KiB, 8 * KiB};
    Bench bench(cart, version);
    bench.firmware.drop_bulk_block(3);
    put_file(path("in.sav"), random_file(8 * KiB, 9));

    ThreadNES nes;
    prepare_dump(nes, cart, "4.nut");
    nes.mode = int(NesMode::WriteSave);
    nes.file_name = path("in.sav");
    nes.verify = verify;
    WorkerLog log(nes);
    log.run_to_end();
    QCOMPARE(log.events.last(), QStringLiteral("status %1").arg(status));
    QCOMPARE(log.lines().contains("err Check failure."), verify != 0);
}

void TestNesEndToEnd::hostile_script_fails_the_run_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("red"); // fragments of red lines, in order

    const QString failed = "Script execute error.";
    QTest::newRow("syntax error") << "function cpu_dump(d, size, crc) {\n  local x = ;\n}\n"
                                  << QStringList{"hostile.nut line = (2)", "dump core script error", failed};
    QTest::newRow("error in the top-level code") << "local t = {};\nt.missing();\n"
                                                 << QStringList{"the index 'missing' does not exist",
                                                                "dump core script error", failed};
    QTest::newRow("runtime error") << "function cpu_dump(d, size, crc) { return 1 / 0; }\n"
                                   << QStringList{"division by zero", failed};
    QTest::newRow("endless print") << "function cpu_dump(d, size, crc) { while (true) print(\"x\"); }\n"
                                   << QStringList{"Script output limit reached.", failed};
    QTest::newRow("endless print caught")
        << "function cpu_dump(d, size, crc) { while (true) try { print(\"x\"); } catch (e) {} }\n"
        << QStringList{"Script output limit reached.", failed};
    QTest::newRow("float address") << "function cpu_dump(d, size, crc) { cpu_read(d, 1.5, 16); }\n"
                                   << QStringList{"argument type error", failed};
    QTest::newRow("missing length") << "function cpu_dump(d, size, crc) { cpu_read(d, 0x8000); }\n"
                                    << QStringList{"argument number error", failed};
    QTest::newRow("a made-up device") << "function cpu_dump(d, size, crc) { cpu_read(12345, 0x8000, 16); }\n"
                                      << QStringList{"1st argument must be d (userpointer)", failed};
    QTest::newRow("show_log of a number") << "function cpu_dump(d, size, crc) { show_log(d, 5); }\n"
                                          << QStringList{"show_log:wrong parameter", failed};
    // 32 KiB of PRG and no CHR: the buffer ends behind the first read.
    QTest::newRow("transfer past the buffer")
        << "function cpu_dump(d, size, crc) { cpu_read(d, 0x8000, 0x8000); cpu_read(d, 0x8000, 0x8000); }\n"
        << QStringList{"transfer outside the buffer", failed};
    QTest::newRow("half the PRG") << "function cpu_dump(d, size, crc) { cpu_read(d, 0x8000, 0x4000); }\n"
                                  << QStringList{"Incomplete PRG: moved 16384 of 32768 bytes."};
    // The whole PRG was read: only the suspension tells the dump from a finished one.
    QTest::newRow("suspended entry point")
        << "function cpu_dump(d, size, crc) { cpu_read(d, 0x8000, size); suspend(); }\n"
        << QStringList{"The script suspended in cpu_dump instead of returning.", failed};
    QTest::newRow("suspended top-level code") << "function cpu_dump(d, size, crc) { cpu_read(d, 0x8000, size); }\n"
                                                 "suspend();\n"
                                              << QStringList{"The script suspended in its top-level code instead "
                                                             "of returning.",
                                                             "dump core script error", failed};
    QTest::newRow("no entry point") << "function ppu_dump(d, size, crc) {}\n" << QStringList{failed};
    QTest::newRow("memory without end")
        << "function cpu_dump(d, size, crc) { local a = []; while (true) a.append(array(1000000)); }\n"
        << QStringList{"out of memory", failed};
    // Instances of a class with many fields, piled up until the cap stops one while it is built.
    QTest::newRow("instances without end")
        << "class Node { prev = null; constructor(p) { prev = p; } }\n"
           "for (local i = 0; i < 20000; i++) Node[\"f\" + i] <- null;\n"
           "function cpu_dump(d, size, crc) { local keep = null; while (true) keep = Node(keep); }\n"
        << QStringList{"out of memory", failed};
    QTest::newRow("endless recursion") << "function f(n) { return f(n + 1) + 1; }\n"
                                          "function cpu_dump(d, size, crc) { f(0); }\n"
                                       << QStringList{failed};
    // Each level of these nests the interpreter on the C stack, up to the engine's bound; caught
    // and thrown again, the error reaches the handler.
    QTest::newRow("recursion through a metamethod")
        << "class A { function _add(o) { return this + o; } }\n"
           "function cpu_dump(d, size, crc) { try { A() + 1; } catch (e) { throw e; } }\n"
        << QStringList{"stack overflow", failed};
    QTest::newRow("recursion through generator resumes")
        << "function deeper() { local g = (function() { yield deeper(); })(); return resume g; }\n"
           "function cpu_dump(d, size, crc) { try { deeper(); } catch (e) { throw e; } }\n"
        << QStringList{"stack overflow", failed};
}

void TestNesEndToEnd::hostile_script_fails_the_run()
{
    QFETCH(QString, script);
    QFETCH(QStringList, red);
    put_file(scripts_.filePath("hostile.nut"), script.toUtf8());
    set_mapper_script_folder(scripts_.path() + "/");
    const Cart cart{Board::Nrom, 32 * KiB, 0, 0};
    Bench bench(cart, 403);
    ThreadNES nes;
    prepare_dump(nes, cart, "hostile.nut");
    WorkerLog log(nes);
    {
        // the worker's own stack size carries the engine to its bounds
        SmallDefaultThreadStack small(256 * KiB);
        log.run_to_end();
    }

    QStringList reds;
    for (const QString &line : log.lines()) {
        if (line.startsWith("err "))
            reds << line.mid(4);
    }
    int at = 0;
    for (const QString &fragment : red) {
        while (at < reds.size() && !reds[at].contains(fragment))
            ++at;
        QVERIFY2(at < reds.size(), qPrintable(fragment + " not among:\n" + reds.join('\n')));
    }
    QVERIFY(reds.size() <= 10010); // the output limit holds
    QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    QCOMPARE(log.statuses.count(), 1);
    QVERIFY(!QFile::exists(nes.file_name));

    // The worker goes on: the next dump, with a sound script, writes its file.
    set_mapper_script_folder(QString());
    prepare_dump(nes, cart, "0.nut");
    QCOMPARE(run_once(nes).last(), QStringLiteral("status 1"));
    QVERIFY(QFile::exists(nes.file_name));
}

// A session: an MMC3 cartridge dumped with phi2 sync, its save written (the run inherits phi2 sync)
// and read back with it, then another cartridge on another reader with phi2 sync off. 4.nut ends
// its save runs with a write that turns the PRG-RAM off, which phi2 sync holds back: it must reach
// its own board, and nothing of a run may reach the next one's.
void TestNesEndToEnd::runs_in_a_row_leave_nothing_behind()
{
    const Cart mmc3{Board::Mmc3, 128 * KiB, 8 * KiB, 8 * KiB};
    const QByteArray save = random_file(8 * KiB, 31);
    put_file(path("in.sav"), save);
    ThreadNES nes;
    {
        Bench bench(mmc3, 403);
        prepare_dump(nes, mmc3, "4.nut");
        nes.phi2_option = 1;
        QCOMPARE(run_once(nes).last(), QStringLiteral("status 1"));
        QVERIFY(file_content(nes.file_name) == bench.image(mmc3.ram));
        QCOMPARE(pending_write_count(), 0);

        nes.mode = int(NesMode::WriteSave);
        nes.file_name = path("in.sav");
        nes.phi2_option = 0; // looked at by dumps and save reads only
        QCOMPARE(run_once(nes).last(), QStringLiteral("status 1"));
        QVERIFY(phi2_sync_enabled());
        QVERIFY(bytes_of(bench.cartridge.prg_ram().bytes()) == save);
        QVERIFY(!bench.cartridge.banks().ram_readable);
        QCOMPARE(pending_write_count(), 0);

        nes.mode = int(NesMode::ReadSave);
        nes.file_name = path("out.sav");
        nes.phi2_option = 1;
        QCOMPARE(run_once(nes).last(), QStringLiteral("status 1"));
        QVERIFY(file_content(nes.file_name) == save);
        QVERIFY(!bench.cartridge.banks().ram_readable);
        QCOMPARE(pending_write_count(), 0);
    }

    const Cart nrom{Board::Nrom, 32 * KiB, 8 * KiB, 0, Mirroring::Horizontal};
    Bench other(nrom, 402, 5);
    prepare_dump(nes, nrom, "0.nut");
    QCOMPARE(run_once(nes).last(), QStringLiteral("status 1"));
    QVERIFY(file_content(nes.file_name) == other.image(0));
    QVERIFY(!writes_at(other.reader.command_blocks(), 0xA001));
    QCOMPARE(other.firmware.refused().size(), size_t(0));
}

QTEST_GUILESS_MAIN(TestNesEndToEnd)
#include "tst_nes_end_to_end.moc"
