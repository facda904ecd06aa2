// open_device against the simulated reader: HID before the drive, what each open resets and keeps.

#include "device/device_open.h"
#include "device_link_fixture.h"
#include "tests/sim/sim_model.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// The key the simulated reader answers with. When key_now() equals it, the open took the key from
// the device; when a preset pattern survives instead, the open took no key.
const sim::Key hid_key{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// True when any file of the drive was read. This lets a test prove that an HID open never touched
// the drive.
bool drive_was_read(const sim::Reader &reader)
{
    for (const sim::LogEntry &e : reader.log()) {
        if (e.kind == sim::LogEntry::Kind::FileRead)
            return true;
    }
    return false;
}

} // namespace

class TestDeviceOpen : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FreshLinkReader> reader_;

private slots:
    void init();
    void cleanup();
    void drive_open_when_there_is_no_hid_device();
    void hid_open_keeps_the_last_drive_root();
    void hid_device_found_by_the_second_enumeration();
    void hid_label_data();
    void hid_label();
    void hid_open_needs_the_key_data();
    void hid_open_needs_the_key();
    void silent_hid_device_falls_back_to_the_drive();
    void unplugged_device_leaves_a_clean_state();
    void firmware_versions_and_key_are_kept();
};

// Each test gets a new simulated reader, with the label, build text and key that the expectations
// below are written against. HID stays absent unless a test turns it on.
void TestDeviceOpen::init()
{
    reader_ = std::make_unique<FreshLinkReader>();
    reader_->set_device_label("SFC_PCB02_FW400");
    reader_->set_build_text("20210924");
    reader_->set_key(hid_key);
}

void TestDeviceOpen::cleanup()
{
    reader_.reset();
}

void TestDeviceOpen::drive_open_when_there_is_no_hid_device()
{
    QVERIFY(open_device());
    QCOMPARE(use_hid, uchar(0));
    QCOMPARE(text_of(drive_root), sim::Reader::device_root());
    QCOMPARE(text_of(device_label), QString("SFC_PCB02_FW400"));
    QCOMPARE(text_of(drive_label), QString("ZURAZI"));
    // The build text is parsed as a number, so "20210924" becomes 20210924.
    QCOMPARE(device_build, 20210924);
    QCOMPARE(key_now(), hid_key);
}

void TestDeviceOpen::hid_open_keeps_the_last_drive_root()
{
    QVERIFY(open_device());  // over the drive
    reader_->set_hid_present(true);
    // Cleared so drive_was_read only sees what the HID open does.
    reader_->clear_log();

    QVERIFY(open_device());
    QCOMPARE(use_hid, uchar(1));
    QVERIFY(!drive_was_read(*reader_));
    QCOMPARE(text_of(drive_root), sim::Reader::device_root());
    // An HID open empties the drive-only fields (volume label, bootloader label, build, bootloader
    // flag). The drive_root left by the earlier drive open stays.
    QCOMPARE(text_of(drive_label), QString());
    QCOMPARE(text_of(bootloader_label), QString());
    QCOMPARE(device_build, 0);
    QCOMPARE(has_bootloader_info, uchar(0));
    QCOMPARE(text_of(device_label), QString("SFC_PCB02_FW400"));
    QCOMPARE(key_now(), hid_key);

    // Exactly two 64-byte reports go out: the label request 0x11 first, then the key request 0x10.
    // These are the ids that hid_open_needs_the_key_data silences one at a time.
    const auto reports = reader_->hid_reports();
    QCOMPARE(reports.size(), size_t(2));
    QCOMPARE(reports[0][0], uint8_t(0x11));
    QCOMPARE(reports[1][0], uint8_t(0x10));
    QCOMPARE(reports[0].size(), size_t(64));
}

void TestDeviceOpen::hid_device_found_by_the_second_enumeration()
{
    reader_->set_hid_present(true);
    // Hidden from the first enumeration only, so the retry finds the device and the drive is never
    // read.
    reader_->hide_hid_for_enumerations(1);
    QVERIFY(open_device());
    QCOMPARE(use_hid, uchar(1));
    QVERIFY(!drive_was_read(*reader_));

    // Hidden from both enumerations, the open settles on the drive and holds no HID handle.
    reader_->hide_hid_for_enumerations(2);
    QVERIFY(open_device());
    QCOMPARE(use_hid, uchar(0));  // two enumerations only, then the drive
    QCOMPARE(reader_->open_hid_connections(), 0);
}

void TestDeviceOpen::hid_label_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("boot");

    // A 64-byte answer with no terminator yields at most 61 characters. boot_mode is set only when
    // the label begins with all four letters BOOT.
    QTest::newRow("application") << QByteArray("SFC_PCB02_FW400") << "SFC_PCB02_FW400" << false;
    QTest::newRow("bootloader") << QByteArray("BOOT_SFC_V2_400") << "BOOT_SFC_V2_400" << true;
    QTest::newRow("64 bytes without terminator") << QByteArray(64, 'L') << QString(61, 'L') << false;
    QTest::newRow("BOO is not BOOT") << QByteArray("BOO") << "BOO" << false;
}

void TestDeviceOpen::hid_label()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, label);
    QFETCH(bool, boot);

    reader_->set_hid_present(true);
    reader_->set_hid_label_answer(std::vector<uint8_t>(answer.begin(), answer.end()));
    QVERIFY(open_device());
    QCOMPARE(use_hid, uchar(1));
    QCOMPARE(text_of(device_label), label);
    QCOMPARE(boot_mode, uchar(boot));
}

void TestDeviceOpen::hid_open_needs_the_key_data()
{
    QTest::addColumn<int>("silent_report");
    QTest::addColumn<bool>("drive_listed");
    QTest::addColumn<bool>("over_hid");
    QTest::addColumn<bool>("found");

    // A silent key report makes the HID open fail, so the drive decides the result. A silent label
    // report still opens over HID, with an empty label.
    QTest::newRow("key unanswered: the drive") << 0x10 << true << false << true;
    QTest::newRow("key unanswered, no drive: not found") << 0x10 << false << false << false;
    QTest::newRow("label unanswered: HID, empty label") << 0x11 << true << true << true;
}

// A reader that leaves the key report unanswered would be opened with a zero key, and the firmware
// pages sent to it would travel unkeyed.
void TestDeviceOpen::hid_open_needs_the_key()
{
    QFETCH(int, silent_report);
    QFETCH(bool, drive_listed);
    QFETCH(bool, over_hid);
    QFETCH(bool, found);

    // Swallows the report whose id matches and leaves reply empty. Returning false for any other
    // id lets the reader's own answers through, which is how the label row still gets hid_key.
    struct SilentReport : sim::Model {
        int id = 0;
        bool hid_report(const uint8_t *report, std::vector<uint8_t> &reply) override
        {
            (void)reply;
            return report[0] == id;  // taken, never answered
        }
    } model;
    model.id = silent_report;
    reader_->attach(model);
    reader_->set_hid_present(true);
    reader_->set_drive_removable(drive_listed);  // the scan looks at removable drives only
    // The preset key and drive root show whether the open overwrote or kept them.
    std::memset(device_key, 0x5A, sizeof device_key);
    set_drive_root(QStringLiteral("/earlier/"));

    QCOMPARE(open_device(), found);
    QCOMPARE(use_hid, uchar(over_hid ? 1 : 0));
    // Both reports are sent in every row, so a silent label does not stop the key request.
    QCOMPARE(reader_->hid_reports().size(), size_t(2));
    QCOMPARE(drive_was_read(*reader_), !over_hid && drive_listed);
    if (over_hid) {
        QCOMPARE(text_of(drive_root), QStringLiteral("/earlier/"));
        QCOMPARE(text_of(device_label), QString());
        QCOMPARE(key_now(), hid_key);
        return;
    }
    QCOMPARE(reader_->open_hid_connections(), 0);  // the handle is closed again
    // On the drive path the scan ran and either found the device root or emptied the earlier root.
    // The preset key survives only when nothing was found.
    QCOMPARE(text_of(drive_root), found ? sim::Reader::device_root() : QString());  // the scan ran
    QCOMPARE(text_of(device_label), found ? QString("SFC_PCB02_FW400") : QString());
    QCOMPARE(key_now(), found ? hid_key : (sim::Key{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
}

void TestDeviceOpen::silent_hid_device_falls_back_to_the_drive()
{
    reader_->set_hid_present(true);
    // A present but silent HID device is given up on: its handle is closed and the drive is used
    // instead. Without the drive, the open fails.
    reader_->set_hid_silent(true);
    QVERIFY(open_device());
    QCOMPARE(use_hid, uchar(0));
    QCOMPARE(text_of(drive_root), sim::Reader::device_root());
    QCOMPARE(text_of(device_label), QString("SFC_PCB02_FW400"));
    QCOMPARE(reader_->open_hid_connections(), 0);

    reader_->set_present(false);
    reader_->set_hid_present(true);
    QVERIFY(!open_device());
}

// A bootloader open sets boot_mode and has_bootloader_info. A following failed open must reset
// every device field and use_hid.
void TestDeviceOpen::unplugged_device_leaves_a_clean_state()
{
    reader_->set_bootloader_label("BOOT_SFC_V2_400");
    reader_->set_device_label("BOOT_SFC_V2_400");
    QVERIFY(open_device());
    QCOMPARE(boot_mode, uchar(1));
    QCOMPARE(has_bootloader_info, uchar(1));

    reader_->set_present(false);
    QVERIFY(!open_device());
    QCOMPARE(text_of(device_label), QString());
    QCOMPARE(text_of(drive_label), QString());
    QCOMPARE(text_of(bootloader_label), QString());
    QCOMPARE(text_of(drive_root), QString());
    QCOMPARE(device_build, 0);
    QCOMPARE(boot_mode, uchar(0));
    QCOMPARE(has_bootloader_info, uchar(0));
    QCOMPARE(use_hid, uchar(0));
}

// Firmware versions survive both a failed and a successful open. The key survives the failed open
// and is replaced by the HID answer on the successful one.
void TestDeviceOpen::firmware_versions_and_key_are_kept()
{
    sfc_firmware_version = 400;
    nes_firmware_version = 402;
    std::memset(device_key, 0x5A, sizeof device_key);
    reader_->set_present(false);
    QVERIFY(!open_device());
    QCOMPARE(sfc_firmware_version, 400);
    QCOMPARE(nes_firmware_version, 402);
    QCOMPARE(key_now(), (sim::Key{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));

    reader_->set_present(true);
    reader_->set_hid_present(true);
    QVERIFY(open_device());
    QCOMPARE(sfc_firmware_version, 400);
    QCOMPARE(nes_firmware_version, 402);
    QCOMPARE(key_now(), hid_key);
}

QTEST_APPLESS_MAIN(TestDeviceOpen)
#include "tst_device_open.moc"
