// The SNES main road through the window against the simulated reader: Info identifies the cartridge
// and presets the SFC page, then Dump, save Write and save Read run on their workers with the
// window's controls locked until their status arrives. And the NES/FC road: an id-14 entry's Dump
// through ThreadNES and the fixture mapper scripts.

#include "window_probe.h"

#include "app/main_tab.h"
#include "app/pages/mapper_list.h"
#include "app/pages/sfc_page.h"
#include "app/settings.h"
#include "app/system_table.h"
#include "operations/dump_thread.h"
#include "operations/nes/mapper_folder.h"
#include "operations/thread_nes.h"
#include "operations/sfc/sfc_game_table.h"
#include "tests/sim/nes/nes_cartridge.h"
#include "tests/sim/nes/nes_firmware_model.h"
#include "tests/sim/random_bytes.h"
#include "tests/sim/sim_reader.h"
#include "tests/sim/snes/hooked_snes_model.h"

#include <QComboBox>
#include <QCoreApplication>

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <memory>

using window_probe::console_lines;
using window_probe::finish_workers_in_time;
using window_probe::locked;
using window_probe::operation_ended;
using window_probe::separator_lines;
using window_probe::ScriptedChooser;

namespace {

constexpr int KiB = 1024;

using Board = sim::SnesBoardType;

using sim::bytes_of;
using sim::random_bytes;

uint32_t crc_of(const uint8_t *data, size_t size)
{
    return uint32_t(crc32(0, data, uInt(size)));
}

struct Game {
    Board board;
    uint32_t map_type;
    int rom_size;
    int ram_size;
};

// A reader with one cartridge, and a game row keyed by what that cartridge shows at 00:E000-FFFF.
struct Bench {
    explicit Bench(const Game &game)
        : cartridge(sim::snes_board(game.board), random_bytes(size_t(game.rom_size), 7),
                    size_t(game.ram_size)),
          model(cartridge, 400)
    {
        reader.attach(model);
        std::vector<uint8_t> probe(8192);
        for (uint32_t i = 0; i < probe.size(); ++i)
            probe[i] = cartridge.read(0x00E000 + i);
        row = SfcGameEntry{ L"Sim <Game>", L"", uint32_t(game.rom_size), uint32_t(game.ram_size),
                            game.map_type, crc_of(probe.data(), probe.size()), 0 };
        sfc_use_game_rows(&row, 1);
    }
    ~Bench() { sfc_use_game_rows(nullptr, 0); }

    sim::SnesCartridge cartridge;
    sim::HookedSnesModel model;
    sim::Reader reader;
    SfcGameEntry row;
};

// An NES/FC entry: the window hands its file operations to ThreadNES, which drives the reader itself.
const ZuraziInfo nes_entry{ nes_system_id, ":/images/nes.png", "NES", "", nullptr, nullptr, nullptr,
                            "NES Rom (*.nes);;All Rom (*.*)", nullptr, nullptr, nullptr,
                            "NES save (*.sav);;All files (*.*)", nullptr, nullptr, nullptr, nullptr };

const Game lorom{ Board::LoRom, SFC_MAP_LOROM, 512 * KiB, 8 * KiB };
const Game hirom{ Board::HiRom, SFC_MAP_HIROM, 1024 * KiB, 32 * KiB };

// What an NROM board holds: 32 KiB of PRG and 8 KiB of CHR.
sim::NesCartridgeContents nrom_contents()
{
    sim::NesCartridgeContents contents;
    contents.prg = random_bytes(32 * KiB, 41);
    contents.chr = random_bytes(8 * KiB, 42);
    return contents;
}

// A reader at NES/FC firmware 403 with one cartridge, behind the one NES/FC entry of the table.
struct NesBench {
    NesBench(sim::NesBoardType board, const sim::NesCartridgeContents &contents)
        : cartridge(sim::nes_board(board), contents), firmware(cartridge)
    {
        reader.set_device_label("NES_PCB02_FW403");
        reader.attach(firmware);
        set_system_table(&nes_entry, 1);
    }

    sim::NesCartridge cartridge;
    sim::NesFirmwareModel firmware;
    sim::Reader reader;
};

// The mapper folder of the page and of the worker, holding 0_forever.nut: a dump that never returns.
struct LoopingScriptFolder {
    LoopingScriptFolder()
    {
        QFile script(path("0_forever.nut"));
        ready = dir.isValid() && script.open(QIODevice::WriteOnly)
                && script.write("function cpu_dump(d, size, crc) { while (true) {} }\n") > 0;
        script.close();
        set_mapper_folder(dir.path() + "/");
        set_mapper_script_folder(dir.path() + "/");
    }
    ~LoopingScriptFolder()
    {
        set_mapper_folder(QString());
        set_mapper_script_folder(QString());
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    bool ready = false;
};

} // namespace

Q_DECLARE_METATYPE(Game)

class TestWindowEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void info_presets_the_page_then_dump_writes_the_image_data();
    void info_presets_the_page_then_dump_writes_the_image();
    void save_write_then_save_read_round_trips_data();
    void save_write_then_save_read_round_trips();
    void without_device_info_and_dump_fail();
    void cancel_during_a_dump_leaves_no_file();
    void nes_dump_through_an_nes_entry();
    void closing_the_window_ends_a_running_script();
    void cancel_ends_a_running_script();

private:
    void click(int button, const QString &file = QString());
    QStringList lines() const { return console_lines(*window->console); }
    QStringList tail(int count) const { return lines().mid(lines().size() - count); }
    QString path(const QString &name) const { return dir.filePath(name); }
    // The end of a run whose script was stopped: its red line, the status and the separator.
    QStringList cancelled_run(const QString &script) const
    {
        return QStringList({ "e:Script execute error:" + script, "e:>Operation failure." }) + separator_lines();
    }

    QTemporaryDir dir;
    std::unique_ptr<MainTab> window;
};

void TestWindowEndToEnd::init()
{
    QVERIFY(dir.isValid());
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(dir.filePath(name));
}

void TestWindowEndToEnd::cleanup()
{
    if (window)
        finish_workers_in_time(*window);
    window.reset();
    set_file_chooser(nullptr);
    set_system_table(nullptr, 0);
}

// Clicks an operation button; a file operation's dialog answers `file`.
void TestWindowEndToEnd::click(int button, const QString &file)
{
    ScriptedChooser::install(file);
    QTest::mouseClick(window->operation_buttons[button], Qt::LeftButton);
}

void TestWindowEndToEnd::info_presets_the_page_then_dump_writes_the_image_data()
{
    QTest::addColumn<Game>("game");
    QTest::addColumn<QString>("mmc_line");
    QTest::newRow("LoROM") << lorom << "m:MMC type: lorom";
    QTest::newRow("HiROM") << hirom << "m:MMC type: hirom";
}

void TestWindowEndToEnd::info_presets_the_page_then_dump_writes_the_image()
{
    QFETCH(Game, game);
    QFETCH(QString, mmc_line);
    Bench bench(game);
    window = std::make_unique<MainTab>();

    click(0);
    const QStringList info = lines();
    const int heading = int(info.indexOf("o:--SFC/SNES Cartridge information--"));
    QVERIFY2(heading > 0, qPrintable(info.join('\n')));
    QCOMPARE(info.mid(heading + 1),
             (QStringList{ "m:Title: Sim <Game>", // shown as written, not taken for markup
                           QStringLiteral("m:ROM size: %1 Mbit").arg(game.rom_size >> 17),
                           QStringLiteral("m:RAM size: %1 Kbit").arg(game.ram_size >> 7), mmc_line }));
    QCOMPARE(sfc_get_rom_size(), game.rom_size);
    QCOMPARE(sfc_get_ram_size(), game.ram_size);
    QCOMPARE(sfc_get_mmc_type(), int(game.map_type));

    window->console->clear();
    click(1, path("game.sfc"));
    QVERIFY(locked(*window)); // until the status arrives
    QVERIFY(operation_ended(*window));

    QFile file(path("game.sfc"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == bytes_of(bench.cartridge.rom()));
    const uint32_t crc = crc_of(bench.cartridge.rom().data(), bench.cartridge.rom().size());
    const QString saved = QStringLiteral("m:Save file %1 Bytes(CRC32:0x%2)")
                              .arg(game.rom_size)
                              .arg(QString::number(crc, 16).toUpper());
    QCOMPARE(tail(2 + separator_lines().size()),
             (QStringList{ saved, "o:>Success!" } + separator_lines()));
}

void TestWindowEndToEnd::save_write_then_save_read_round_trips_data()
{
    QTest::addColumn<Game>("game");
    QTest::newRow("LoROM") << lorom;
    QTest::newRow("HiROM") << hirom;
}

void TestWindowEndToEnd::save_write_then_save_read_round_trips()
{
    QFETCH(Game, game);
    Bench bench(game);
    window = std::make_unique<MainTab>();
    click(0); // presets the save size and the board, whose save window the driver must use

    const std::vector<uint8_t> save = random_bytes(size_t(game.ram_size), 11);
    QFile in(path("in.srm"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    QCOMPARE(in.write(bytes_of(save)), qint64(save.size()));
    in.close();

    window->console->clear();
    click(4, path("in.srm"));
    QVERIFY(locked(*window));
    QVERIFY(operation_ended(*window));
    QCOMPARE(tail(1 + separator_lines().size()), QStringList{ "o:>Success!" } + separator_lines());
    QVERIFY(bench.cartridge.ram() == save);

    window->console->clear();
    click(3, path("out.srm"));
    QVERIFY(locked(*window));
    QVERIFY(operation_ended(*window));
    QCOMPARE(tail(1 + separator_lines().size()), QStringList{ "o:>Success!" } + separator_lines());
    QFile out(path("out.srm"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll() == bytes_of(save));
}

void TestWindowEndToEnd::without_device_info_and_dump_fail()
{
    sim::Reader reader;
    reader.set_present(false);
    window = std::make_unique<MainTab>();

    click(0);
    QCOMPARE(lines().join('|').trimmed(), QString("o:Changed to SFC|e:Open device error."));

    window->console->clear();
    click(1, path("game.sfc"));
    QVERIFY(operation_ended(*window));
    QCOMPARE(lines(),
             (QStringList{ "e:Device init error.", "e:>Operation failure." } + separator_lines()));
    QVERIFY(!QFile::exists(path("game.sfc")));
}

void TestWindowEndToEnd::cancel_during_a_dump_leaves_no_file()
{
    Bench bench(lorom);
    window = std::make_unique<MainTab>();
    QCOMPARE(sfc_get_rom_size(), 128 * KiB); // the page's first size: four chunks

    // The second chunk's read holds until the test has pressed Cancel.
    QSemaphore reached, go;
    bench.model.on_bulk_read = [&](int read) {
        if (read != 1)
            return;
        reached.release();
        go.acquire();
    };
    const auto let_go = qScopeGuard([&go] { go.release(); }); // also when a check below fails

    click(1, path("game.sfc"));
    QVERIFY(reached.tryAcquire(1, run_limit_ms));
    const bool locked_while_running = locked(*window);
    QTest::mouseClick(window->cancel_button, Qt::LeftButton);
    go.release();
    QVERIFY(operation_ended(*window));

    QVERIFY(locked_while_running);
    QCOMPARE(tail(1 + separator_lines().size()),
             QStringList{ "e:>Operation failure." } + separator_lines());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestWindowEndToEnd::nes_dump_through_an_nes_entry()
{
    sim::NesCartridgeContents contents;
    contents.prg = random_bytes(128 * KiB, 21);
    contents.chr = random_bytes(128 * KiB, 22);
    contents.prg_ram_size = 8 * KiB;
    contents.battery = true;
    NesBench bench(sim::NesBoardType::Mmc3, contents);
    window = std::make_unique<MainTab>();

    // The page lists the scripts beside the program: 0.nut, 1.nut, 4.nut, 66.nut.
    Settings &page = *window->settings;
    QCOMPARE(page.combos[0]->itemText(2), QString("4.nut"));
    page.combos[0]->setCurrentIndex(2);
    page.combos[1]->setCurrentText("8 KB");
    page.combos[2]->setCurrentText("128 KB");
    page.combos[3]->setCurrentText("128 KB");

    window->console->clear();
    click(1, path("game.nes"));
    QVERIFY(locked(*window));
    QVERIFY(operation_ended(*window));

    // Mapper 4, battery, vertical (the script leaves the board so): bytes 6 and 7 are 0x43 and 0x00.
    QByteArray header("NES\x1a\x08\x10\x43", 7);
    header.append(9, '\0');
    QFile file(path("game.nes"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == header + bytes_of(contents.prg) + bytes_of(contents.chr));
    QCOMPARE(lines().first(), QString("o:Start dump cartridge please wait..."));
    QCOMPARE(tail(1 + separator_lines().size()), QStringList{ "o:>Success!" } + separator_lines());
}

// A script that never returns must not keep the program from closing: the window's shutdown
// interrupts the engine, and the run ends as a failed script.
void TestWindowEndToEnd::closing_the_window_ends_a_running_script()
{
    LoopingScriptFolder scripts;
    QVERIFY(scripts.ready);
    NesBench bench(sim::NesBoardType::Nrom, nrom_contents());
    window = std::make_unique<MainTab>();

    click(1, path("game.nes"));
    QTRY_VERIFY_WITH_TIMEOUT(lines().contains("m:Start dump PRG..."), run_limit_ms);
    finish_workers_in_time(*window); // as the program does once its window has closed
    QVERIFY(window->nes_thread->isFinished());
    QVERIFY(operation_ended(*window));
    QVERIFY2(lines().filter("interrupted").size() > 0, qPrintable(lines().join('\n')));
    // Closing the window cancels the run as Cancel does.
    QCOMPARE(tail(2 + separator_lines().size()), cancelled_run(scripts.path("0_forever.nut")));
    QVERIFY(!QFile::exists(path("game.nes")));
}

// A user's script that loops is left with Cancel, and the window is free for the next run, which
// Cancel does not reach.
void TestWindowEndToEnd::cancel_ends_a_running_script()
{
    LoopingScriptFolder scripts;
    QVERIFY(scripts.ready);
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/mapper/0.nut", scripts.path("0.nut")));
    const sim::NesCartridgeContents contents = nrom_contents();
    NesBench bench(sim::NesBoardType::Nrom, contents);
    window = std::make_unique<MainTab>();
    Settings &page = *window->settings;
    page.combos[0]->setCurrentText("0_forever.nut");
    page.combos[1]->setCurrentText("NONE");
    page.combos[2]->setCurrentText("32 KB");
    page.combos[3]->setCurrentText("8 KB");

    click(1, path("game.nes"));
    QTRY_VERIFY_WITH_TIMEOUT(lines().contains("m:Start dump PRG..."), run_limit_ms);
    QTest::mouseClick(window->cancel_button, Qt::LeftButton);
    QVERIFY(operation_ended(*window));
    QCOMPARE(tail(2 + separator_lines().size()), cancelled_run(scripts.path("0_forever.nut")));
    QVERIFY(!QFile::exists(path("game.nes")));

    page.combos[0]->setCurrentText("0.nut");
    click(1, path("game.nes"));
    QVERIFY(operation_ended(*window));
    QCOMPARE(tail(1 + separator_lines().size()), QStringList{ "o:>Success!" } + separator_lines());
    QFile file(path("game.nes"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().mid(16) == bytes_of(contents.prg) + bytes_of(contents.chr));
}

QTEST_MAIN(TestWindowEndToEnd)
#include "tst_window_end_to_end.moc"
