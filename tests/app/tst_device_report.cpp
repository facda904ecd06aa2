/*
 * Table-driven test of device_report, which turns what is known of an opened device into console
 * lines and a flag saying whether the operation may go on. Each row gives the facts, whether the
 * bootloader line is wanted, the expected verdict and the expected lines. Lines are compared
 * through shown, which writes each one as a kind letter and its text.
 */
#include "app/device_report.h"

#include <QtTest>

// Registers DeviceFacts so QTest can hold it in a data column.
Q_DECLARE_METATYPE(DeviceFacts)

namespace {

// One line as "kind:text", kinds e (red), m (white), o (green).
QStringList shown(const DeviceReport &report)
{
    QStringList lines;
    for (const DeviceReportLine &line : report.lines) {
        // Any kind other than Error and Ok is written as m.
        const char *kind = line.kind == LineKind::Error ? "e" : line.kind == LineKind::Ok ? "o" : "m";
        lines << QStringLiteral("%1:%2").arg(QLatin1String(kind), line.text);
    }
    return lines;
}

DeviceFacts drive_open()
{
    // Driver label, device label, bootloader label and build number, in the order their lines
    // appear in the report.
    return DeviceFacts { "READER", "SFC_PCB02_FW400", "BOOT_V2", 20210601 };
}

} // namespace

class TestDeviceReport : public QObject {
    Q_OBJECT

private slots:
    void report_data();
    void report();
};

void TestDeviceReport::report_data()
{
    QTest::addColumn<DeviceFacts>("facts");
    QTest::addColumn<bool>("with_bootloader");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("drive open, Info") << drive_open() << false << true
        << QStringList { "o:--Device information--", "m:Driver label: READER",
                         "m:Device: SFC_PCB02_FW400", "m:Build: 20210601" };
    QTest::newRow("drive open, Update shows the bootloader") << drive_open() << true << true
        << QStringList { "o:--Device information--", "m:Driver label: READER",
                         "m:Device: SFC_PCB02_FW400", "m:Bootloader: BOOT_V2", "m:Build: 20210601" };
    // Empty labels and a zero build drop their lines, leaving the heading and the device line.
    QTest::newRow("HID open: only the device label")
        << DeviceFacts { "", "SFC_PCB02_FW400", "", 0 } << true << true
        << QStringList { "o:--Device information--", "m:Device: SFC_PCB02_FW400" };
    // Without the bootloader line, a device label starting with upper-case BOOT refuses. The
    // report is then a single red line with the whole label and no heading.
    QTest::newRow("Info refuses boot mode with the whole label")
        << DeviceFacts { "READER", "BOOT_V2 1.0", "BOOT_V2", 20210601 } << false << false
        << QStringList { "e:Device in BOOT mode: BOOT_V2 1.0" };
    // With the bootloader line asked for, a BOOT label is accepted and reported like any other
    // device.
    QTest::newRow("Update reports boot mode")
        << DeviceFacts { "", "BOOTLOADER", "", 0 } << true << true
        << QStringList { "o:--Device information--", "m:Device: BOOTLOADER" };
    QTest::newRow("lower-case boot is not boot mode")
        << DeviceFacts { "", "bootish", "", 0 } << false << true
        << QStringList { "o:--Device information--", "m:Device: bootish" };
    QTest::newRow("nothing known: the heading alone") << DeviceFacts {} << false << true
        << QStringList { "o:--Device information--" };
    // Every label is HTML-escaped, so <, > and & arrive as entities; the zero build still drops
    // its line.
    QTest::newRow("labels are escaped")
        << DeviceFacts { "<R&D>", "<b>FW", "BOOT<", 0 } << true << true
        << QStringList { "o:--Device information--", "m:Driver label: &lt;R&amp;D&gt;",
                         "m:Device: &lt;b&gt;FW", "m:Bootloader: BOOT&lt;" };
    QTest::newRow("refusal escapes too") << DeviceFacts { "", "BOOT<i>", "", 0 } << false << false
        << QStringList { "e:Device in BOOT mode: BOOT&lt;i&gt;" };
}

void TestDeviceReport::report()
{
    QFETCH(DeviceFacts, facts);
    QFETCH(bool, with_bootloader);
    QFETCH(bool, accepted);
    QFETCH(QStringList, lines);
    const DeviceReport report = device_report(facts, with_bootloader);
    QCOMPARE(report.accepted, accepted);
    QCOMPARE(shown(report), lines);
}

QTEST_APPLESS_MAIN(TestDeviceReport)
#include "tst_device_report.moc"
