/*
 * Checks which bootloader sfc_firmware_init expects for a given device state, and what it leaves
 * behind: the size it returns, expected_bootloader_label, the page erase and write steps, the
 * firmware image and CRC tables, and whether a boot-mode request goes out on the file channel.
 * Each case first runs an init that chooses something, then writes the globals a device report
 * would fill and runs init again, so stale choices must be cleared. The simulated reader logs
 * command blocks, which the tests count or require to be absent.
 */
#include "tests/device/firmware_fixture.h"

#include "device/device_open.h"
#include "device/device_state.h"
#include "device/firmware_pages.h"
#include "device/firmware_update.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <cwchar>

namespace {

// The erase and write step pair one choice should install, compared by function pointer.
struct Steps {
    PageStep erase;
    PageStep write;
};

// Maps the step names used in the data tables to the step functions; an empty or unknown name
// gives two null pointers, which is what init leaves when nothing is chosen.
Steps steps_named(const QString &name)
{
    if (name == "v2_400")
        return {erase_page_v2_400, write_page_v2_400};
    if (name == "v2_v002")
        return {erase_page_v2_v002, write_page_v2_v002};
    if (name == "l072")
        return {erase_page_l072, write_page_l072};
    return {nullptr, nullptr};
}

void set_state(const QString &label, int build, bool bootloader_info, bool in_boot)
{
    // The label buffer is zeroed first because QString::toWCharArray writes no terminator, so a
    // shorter label would otherwise keep the tail of the previous one.
    std::wmemset(device_label, L'\0', label_capacity);
    label.toWCharArray(device_label);
    device_build = build;
    has_bootloader_info = bootloader_info;
    boot_mode = in_boot;
    // Cleared so each case starts on the file channel.
    use_hid = 0;
}

// Boot-mode requests on the file channel: one F0/07 block each.
int boot_requests(const sim::Reader &reader)
{
    // Each bool adds 0 or 1, so n counts matching blocks and every other logged block is ignored.
    int n = 0;
    for (const sim::CommandBlockRecord &b : reader.command_blocks())
        n += b.bytes[1] == 0xF0 && b.bytes[2] == 0x07 && b.bytes[3] == 1;
    return n;
}

QString expected_label()
{
    return QString::fromWCharArray(expected_bootloader_label);
}

} // namespace

class TestFirmwareInit : public QObject {
    Q_OBJECT

    // An earlier init that chose something, so each case also shows that the state is reset.
    void choose_something_first()
    {
        // A bootloader label in boot mode picks the L072 steps and image, so a later case that
        // expects nothing chosen only passes if init clears them.
        set_state("SFC_L072_FW400", 0, false, true);
        QCOMPARE(sfc_firmware_init(), sfc_firmware_size);
    }

private slots:
    void init()
    {
        fixture::install_synthetic_firmware();
    }

    void chooses_by_label_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("build");
        QTest::addColumn<bool>("bootloader_info");
        QTest::addColumn<bool>("in_boot");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("request");

        // The value expected_bootloader_label holds after an init that chooses nothing.
        const QString none = "xxxxxxxxxxxxxxxx";
        // Application labels match by prefix and bootloader labels must match whole:
        // "SFC_PCB02_FW" alone is taken, "BOOT_SFC_V2_4001" is not. An application with build
        // 20210923 returns 21504 and sends one request; 20210924 or later returns 0 and sends
        // nothing but still sets the steps. Bootloader info selects the V002 steps over the 400
        // ones. A build of -1 acts like a later build because the comparison is unsigned.
        QTest::newRow("V2 application, old build")
            << "SFC_PCB02_FW400" << 20210923 << false << false << 21504 << "BOOT_SFC_V2_400" << "v2_400" << true;
        QTest::newRow("V2 application with bootloader info")
            << "SFC_PCB02_FW400" << 20210101 << true << false << 21504 << "BOOT_SFC_V2_V002" << "v2_v002" << true;
        QTest::newRow("V2 application, current build keeps the choice")
            << "SFC_PCB02_FW400" << 20210924 << false << false << 0 << "BOOT_SFC_V2_400" << "v2_400" << false;
        QTest::newRow("V2 application, later build")
            << "SFC_PCB02_FW400" << 20991231 << true << false << 0 << "BOOT_SFC_V2_V002" << "v2_v002" << false;
        QTest::newRow("build compared unsigned")
            << "SFC_PCB02_FW400" << -1 << false << false << 0 << "BOOT_SFC_V2_400" << "v2_400" << false;
        QTest::newRow("V2 prefix alone")
            << "SFC_PCB02_FW" << 20210101 << false << false << 21504 << "BOOT_SFC_V2_400" << "v2_400" << true;
        QTest::newRow("L072 application, old build")
            << "SFC_L072_FW400" << 20210923 << false << false << 21504 << "BOOT_SFC_L072_V002" << "l072" << true;
        QTest::newRow("L072 application, current build")
            << "SFC_L072_FW400" << 20210924 << false << false << 0 << "BOOT_SFC_L072_V002" << "l072" << false;
        QTest::newRow("L072 over HID has no build")
            << "SFC_L072_FW400" << 0 << false << false << 21504 << "BOOT_SFC_L072_V002" << "l072" << true;
        QTest::newRow("L072 prefix alone")
            << "SFC_L072_FW" << 0 << true << false << 21504 << "BOOT_SFC_L072_V002" << "l072" << true;
        QTest::newRow("V2_400 bootloader, no gate")
            << "BOOT_SFC_V2_400" << 20991231 << false << true << 21504 << "BOOT_SFC_V2_400" << "v2_400" << false;
        QTest::newRow("V2_V002 bootloader")
            << "BOOT_SFC_V2_V002" << 0 << false << true << 21504 << "BOOT_SFC_V2_V002" << "v2_v002" << false;
        QTest::newRow("L072 bootloader")
            << "BOOT_SFC_L072_V002" << 0 << false << true << 21504 << "BOOT_SFC_L072_V002" << "l072" << false;
        QTest::newRow("bootloader label with more behind")
            << "BOOT_SFC_V2_4001" << 0 << false << true << 0 << none << "" << false;
        QTest::newRow("another system's bootloader")
            << "BOOT_NES_V2_400" << 0 << false << true << 0 << none << "" << false;
        QTest::newRow("another system's application")
            << "GEN_PCB02_FW400" << 20210101 << false << false << 0 << none << "" << false;
        QTest::newRow("case matters")
            << "sfc_pcb02_fw400" << 20210101 << false << false << 0 << none << "" << false;
        QTest::newRow("empty label") << "" << 0 << false << false << 0 << none << "" << false;
    }

    void chooses_by_label()
    {
        QFETCH(QString, label);
        QFETCH(int, build);
        QFETCH(bool, bootloader_info);
        QFETCH(bool, in_boot);
        QFETCH(int, size);
        QFETCH(QString, expected);
        QFETCH(QString, steps);
        QFETCH(bool, request);

        sim::Reader reader;
        QVERIFY(open_device());  // a drive root for the boot-mode request
        choose_something_first();
        // Drops whatever open_device and the first init logged, so only this init's traffic is
        // counted.
        reader.clear_log();
        set_state(label, build, bootloader_info, in_boot);

        QCOMPARE(sfc_firmware_init(), size);
        QCOMPARE(expected_label(), expected);
        QVERIFY(page_erase_step == steps_named(steps).erase);
        QVERIFY(page_write_step == steps_named(steps).write);
        QCOMPARE(boot_requests(reader), request ? 1 : 0);
        // Without a request the channel stays entirely silent, not merely free of F0/07 blocks.
        if (!request)
            QVERIFY(reader.command_blocks().empty());

        const fixture::SyntheticFirmware &fw = fixture::synthetic_firmware();
        // The L072 choice carries no CRC16 table, so its pointer must be null; both V2 choices
        // share one image and its tables. Image pointers are not checked when nothing is chosen.
        if (steps == "l072") {
            QCOMPARE(firmware_image, fw.set.sfc_l072_firmware);
            QCOMPARE(firmware_crc16_table, static_cast<const quint16 *>(nullptr));
            QCOMPARE(firmware_crc32_table, fw.set.sfc_l072_crc32_table);
        } else if (!steps.isEmpty()) {
            QCOMPARE(firmware_image, fw.set.sfc_v2_firmware);
            QCOMPARE(firmware_crc16_table, fw.set.sfc_v2_crc16_table);
            QCOMPARE(firmware_crc32_table, fw.set.sfc_v2_crc32_table);
        }
    }

    void no_firmware_no_update_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("in_boot");
        QTest::newRow("V2 application") << "SFC_PCB02_FW400" << false;
        QTest::newRow("L072 application") << "SFC_L072_FW400" << false;
        QTest::newRow("V2_400 bootloader") << "BOOT_SFC_V2_400" << true;
        QTest::newRow("L072 bootloader") << "BOOT_SFC_L072_V002" << true;
    }

    void no_firmware_no_update()
    {
        QFETCH(QString, label);
        QFETCH(bool, in_boot);
        sim::Reader reader;
        QVERIFY(open_device());
        choose_something_first();
        reader.clear_log();
        // With no firmware set, init must return 0 even for labels that would otherwise be chosen,
        // reset the label and steps, and send nothing on either channel.
        set_firmware_set(nullptr);
        set_state(label, 20210101, false, in_boot);

        QCOMPARE(sfc_firmware_init(), 0);
        QCOMPARE(expected_label(), QString("xxxxxxxxxxxxxxxx"));
        QVERIFY(!page_erase_step);
        QVERIFY(!page_write_step);
        QVERIFY(reader.command_blocks().empty());
        QVERIFY(reader.hid_reports().empty());
    }

    void repository_build_carries_no_firmware()
    {
        // Runs only when the build has no firmware folder, where the built-in set is null and init
        // on a valid V2 application state returns 0.
        if (built_in_firmware_set())
            QSKIP("built with a firmware folder");
        set_firmware_set(built_in_firmware_set());
        QCOMPARE(firmware_set(), static_cast<const FirmwareSet *>(nullptr));
        set_state("SFC_PCB02_FW400", 20210101, false, false);
        QCOMPARE(sfc_firmware_init(), 0);
    }
};

// Runs the cases without creating a QApplication.
QTEST_APPLESS_MAIN(TestFirmwareInit)
#include "tst_firmware_init.moc"
