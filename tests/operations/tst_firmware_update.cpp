/*
 * Drives UpdateThread with the SFC firmware callbacks against a simulated reader and a bootloader
 * board, for three bootloader kinds. init installs synthetic firmware and a fake clock for each
 * test. Rig attaches the board, opens the device and runs the worker through WorkerLog. Console
 * lines are recorded into the same event list. Tests compare the events with built expectations
 * and inspect the flash, the bootloader checksum, restart and boot-request counts, and which
 * transport carried the pages.
 */
#include "fake_clock.h"
#include "update_expectations.h"
#include "worker_log.h"

#include "device/boot_marker.h"
#include "device/device_open.h"
#include "device/firmware_update.h"
#include "operations/update_thread.h"
#include "tests/device/firmware_fixture.h"
#include "tests/sim/bootloader/page_crc.h"
#include "tests/sim/bootloader/sfc_bootloader_model.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

using sim::BootFault;
using sim::BootloaderKind;
using sim::FlashMemory;

Q_DECLARE_METATYPE(BootloaderKind)
Q_DECLARE_METATYPE(BootFault)

namespace {

using Bytes = std::vector<uint8_t>;

// Pages in the synthetic image, used in every page_lines expectation.
constexpr int image_pages = 21;

Bytes image_of(BootloaderKind kind)
{
    const fixture::SyntheticFirmware &fw = fixture::synthetic_firmware();
    // L072_V002 takes the L072 image and both V2 kinds take the V2 image.
    const QByteArray &image = kind == BootloaderKind::L072_V002 ? fw.l072 : fw.v2;
    return Bytes(image.begin(), image.end());
}

bool is_boot_request(const sim::CommandBlockRecord &block)
{
    // Checks the second and third bytes of a recorded command block. The test that never expects a
    // boot request uses it.
    return block.bytes[1] == 0xF0 && (block.bytes[2] == 0x07 || block.bytes[2] == 0xFF);
}

// Page commands on the file channel (E0, E2, E4) and over HID (0x16, 0x17, 0x19, 0x81).
int file_page_commands(const sim::Reader &reader)
{
    int n = 0;
    for (const sim::CommandBlockRecord &b : reader.command_blocks())
        n += b.bytes[1] == 0xF0 && (b.bytes[2] == 0xE0 || b.bytes[2] == 0xE2 || b.bytes[2] == 0xE4);
    return n;
}

int hid_page_reports(const sim::Reader &reader)
{
    int n = 0;
    for (const Bytes &r : reader.hid_reports())
        n += r[0] == 0x16 || r[0] == 0x17 || r[0] == 0x19 || r[0] == 0x81;
    return n;
}

// A reader with the SFC board of one bootloader, and the update as the main window hands it over.
struct Rig {
    sim::Reader reader;
    sim::SfcBootloaderModel board;
    UpdateThread updater;
    // Taken before the run, so a test can show the bootloader region is the same afterwards.
    uint32_t bootloader_crc = 0;

    explicit Rig(BootloaderKind kind) : board(kind)
    {
        // The board gets the marker the client expects. One failure row flips its first byte
        // instead.
        board.set_boot_marker({boot_marker[0], boot_marker[1], boot_marker[2], boot_marker[3]});
        bootloader_crc = board.flash().bootloader_checksum();
    }

    // The device report before the hand-over opens the device on the GUI thread; then the worker.
    void run(QStringList *events)
    {
        // The board must be attached before open_device. The callbacks are set before the worker
        // starts.
        reader.attach(board);
        QVERIFY(open_device());
        updater.update_init = sfc_firmware_init;
        updater.update_step = sfc_firmware_step;
        WorkerLog log(updater);
        // Console lines land in log.events, interleaved with the worker's events. Recording is
        // switched off afterwards so later output never reaches a destroyed list.
        fixture::record_console_lines(&log.events);
        log.run_to_end();
        fixture::record_console_lines(nullptr);
        // A run ends with exactly one status, success or failure.
        QCOMPARE(log.statuses.size(), 1);
        *events = log.events;
    }
};

} // namespace

class TestFirmwareUpdate : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        fixture::install_synthetic_firmware();
        fake::install_clock();
    }

    void cleanup()
    {
        fake::remove_clock();
    }

    void full_update_data()
    {
        QTest::addColumn<BootloaderKind>("kind");
        QTest::addColumn<bool>("in_boot");
        QTest::newRow("V2_400 from the application") << BootloaderKind::V2_400 << false;
        QTest::newRow("V2_V002 from the application") << BootloaderKind::V2_V002 << false;
        QTest::newRow("L072 from the application") << BootloaderKind::L072_V002 << false;
        QTest::newRow("V2_400 already in the bootloader") << BootloaderKind::V2_400 << true;
        QTest::newRow("L072 already in the bootloader") << BootloaderKind::L072_V002 << true;
    }

    void full_update()
    {
        QFETCH(BootloaderKind, kind);
        QFETCH(bool, in_boot);
        Rig rig(kind);
        // A board started in the bootloader skips the boot request and its restart.
        if (in_boot)
            rig.board.start_in_bootloader();
        QStringList events;
        rig.run(&events);

        QCOMPARE(events, expect::successful_update(image_pages, !in_boot));
        QCOMPARE(rig.board.flash().read(FlashMemory::application_start, sfc_firmware_size), image_of(kind));
        QCOMPARE(rig.board.flash().refused(), 0);
        QCOMPARE(rig.board.flash().bootloader_checksum(), rig.bootloader_crc);
        QVERIFY(!rig.board.in_bootloader());
        // From the application there is one boot request and two restarts, into the bootloader and
        // back. The fake clock advances 10000 ms. From the bootloader there is one restart and no
        // waiting.
        QCOMPARE(rig.board.boot_requests(), in_boot ? 0 : 1);
        QCOMPARE(rig.board.restarts(), in_boot ? 1 : 2);
        QCOMPARE(fake::clock().now, in_boot ? 0 : 10000);
        // Each bootloader is driven on its own transport only.
        if (kind == BootloaderKind::V2_400)
            QCOMPARE(hid_page_reports(rig.reader), 0);
        else
            QCOMPARE(file_page_commands(rig.reader), 0);
    }

    void failure_data()
    {
        QTest::addColumn<BootloaderKind>("kind");
        QTest::addColumn<BootFault>("fault");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("wrong_marker");
        QTest::addColumn<QStringList>("events");  // "%1": the CRC of the page as stored
        QTest::addColumn<bool>("erased");         // anything erased at all

        // Shared prefixes: start is the update start and restart wait. in_boot adds entry and the
        // erase start. erased adds erase lines for all 21 pages and the update start.
        const QStringList start = expect::update_start(sfc_firmware_size) + expect::restart_wait();
        const QStringList in_boot =
            start + QStringList{"msg Successfully entered boot mode.", "ok Erasing...", "progress 0/1"};
        const QStringList erased = in_boot + expect::page_lines("Erase ", image_pages, image_pages)
            + QStringList{"progress 1/1", "msg Successfully erased.", "ok Updating...", "progress 0/1"};
        const QStringList no_boot = expect::failure_end("Failed to enter boot mode.");
        const QStringList no_erase = expect::failure_end("Erase failed.");
        const QStringList no_update = expect::failure_end("Update failed.");

        // Each row lists its bootloader kind, fault, failing page, whether the marker is wrong,
        // the expected events and whether flash was erased.
        QTest::newRow("wrong bootloader") << BootloaderKind::V2_400 << BootFault::WrongBootloader << 0 << false
            << start + QStringList{"line Unsupport Bootloader:BOOT_SFC_V2_V003(BOOT:1)"} + no_boot << false;
        QTest::newRow("restart request ignored") << BootloaderKind::V2_V002 << BootFault::IgnoresBootRequest << 0
            << false << start + QStringList{"line Unsupport Bootloader:SFC_PCB02_FW400(BOOT:0)"} + no_boot << false;
        QTest::newRow("boot marker refused") << BootloaderKind::L072_V002 << BootFault::None << 0 << true
            << start + QStringList{"line Unsupport Bootloader:SFC_L072_FW400(BOOT:0)"} + no_boot << false;
        QTest::newRow("not back after the restart") << BootloaderKind::L072_V002 << BootFault::NotBack << 0 << false
            << start + no_boot << false;
        QTest::newRow("erase does not take") << BootloaderKind::V2_V002 << BootFault::EraseIgnored << 0 << false
            << in_boot + no_erase << false;
        QTest::newRow("no answer on the file channel") << BootloaderKind::V2_400 << BootFault::Silent << 0
            << false << in_boot + no_erase << false;
        QTest::newRow("no answer over HID") << BootloaderKind::L072_V002 << BootFault::Silent << 0 << false
            << in_boot + no_erase << false;
        // 5120 is page 5 times 1024 bytes, the same offset the test reads the stored page from.
        QTest::newRow("corrupt write, CRC-16") << BootloaderKind::V2_400 << BootFault::CorruptWrite << 5 << false
            << erased + expect::page_lines("Update ", image_pages, 5) + QStringList{"line return crc16: %1(5120)"} + no_update
            << true;
        QTest::newRow("corrupt write, CRC-32") << BootloaderKind::V2_V002 << BootFault::CorruptWrite << 3 << false
            << erased + expect::page_lines("Update ", image_pages, 3) + QStringList{"line return crc32: %1"} + no_update
            << true;
        QTest::newRow("corrupt write, L072") << BootloaderKind::L072_V002 << BootFault::CorruptWrite << 20 << false
            << erased + expect::page_lines("Update ", image_pages, 20) + QStringList{"line return crc32: %1"} + no_update
            << true;
    }

    void failure()
    {
        QFETCH(BootloaderKind, kind);
        QFETCH(BootFault, fault);
        QFETCH(int, page);
        QFETCH(bool, wrong_marker);
        QFETCH(QStringList, events);
        QFETCH(bool, erased);
        Rig rig(kind);
        // The page argument only matters for the corrupt-write rows.
        rig.board.set_fault(fault, page);
        if (wrong_marker)
            rig.board.set_boot_marker(
                {uint8_t(boot_marker[0] ^ 0xFF), boot_marker[1], boot_marker[2], boot_marker[3]});
        QStringList emitted;
        rig.run(&emitted);

        // Reads back the page as stored to work out the CRC the worker reports. For example, page
        // 5 is at application_start + 5120.
        const Bytes stored = rig.board.flash().page(FlashMemory::application_start + uint32_t(page) * 1024);
        // V2_400 reports a 4-digit CRC-16 and the others an 8-digit reflected CRC-32, both
        // lowercase hex with zero padding.
        const QString crc = kind == BootloaderKind::V2_400
            ? QString::asprintf("%.4x", sim::crc16_xmodem_bitwise(stored.data(), stored.size()))
            : QString::asprintf("%.8x", sim::crc32_reflected(stored.data(), stored.size()));
        events.replaceInStrings("%1", crc);
        QCOMPARE(emitted, events);
        // No failure, at any stage, changes the bootloader region.
        QCOMPARE(rig.board.flash().bootloader_checksum(), rig.bootloader_crc);
        if (erased) {
            // After a failed verify the application cannot start: the erase unit holding its vector
            // table (the first 128 bytes on the L072, the first 1 KiB page on the V2 boards) is erased.
            const size_t unit = rig.board.flash().erase_unit();
            const Bytes erased_unit(unit, rig.board.flash().erased_value());
            QCOMPARE(rig.board.flash().read(FlashMemory::application_start, unit), erased_unit);
            QVERIFY(rig.board.in_bootloader());
        }
    }

    void no_firmware_never_asks_for_the_bootloader_data()
    {
        QTest::addColumn<BootloaderKind>("kind");
        QTest::addColumn<bool>("with_firmware");
        QTest::addColumn<QString>("build");
        QTest::newRow("V2_400, no firmware") << BootloaderKind::V2_400 << false << "20210101";
        QTest::newRow("V2_V002, no firmware") << BootloaderKind::V2_V002 << false << "20210101";
        QTest::newRow("L072, no firmware") << BootloaderKind::L072_V002 << false << "20210101";
        QTest::newRow("current build") << BootloaderKind::V2_400 << true << "20210924";
    }

    void no_firmware_never_asks_for_the_bootloader()
    {
        QFETCH(BootloaderKind, kind);
        QFETCH(bool, with_firmware);
        QFETCH(QString, build);
        if (!with_firmware)
            set_firmware_set(nullptr);
        Rig rig(kind);
        // With firmware present, this build is treated as not needing an update.
        rig.board.set_build(build.toStdString());
        const Bytes before = rig.board.flash().read(FlashMemory::application_start, sfc_firmware_size);
        QStringList events;
        rig.run(&events);

        // The run ends at once with the no-update message and status 1.
        QCOMPARE(events, (QStringList{"msg No firmware to update or not need update.", "progress 1/1", "status 1"}));
        QCOMPARE(rig.board.boot_requests(), 0);
        // Beyond the board's own count, neither the command blocks nor the HID reports contain the
        // request codes checked here.
        for (const sim::CommandBlockRecord &b : rig.reader.command_blocks())
            QVERIFY(!is_boot_request(b));
        for (const Bytes &r : rig.reader.hid_reports())
            QVERIFY(r[0] != 0x14);
        // The application area is byte for byte what it was before the run.
        QCOMPARE(rig.board.flash().read(FlashMemory::application_start, sfc_firmware_size), before);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
