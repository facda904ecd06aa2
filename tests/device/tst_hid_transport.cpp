// The HID transport against the simulated reader: enumeration filters, report framing and the
// results of transfers.

#include "device/hid_transport.h"
#include "device_link_fixture.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A non-reader HID entry with usage 1; the reader's own entry comes from the simulation.
HidDeviceInfo other_device(const QString &path, uint16_t vendor, uint16_t product, uint16_t page)
{
    HidDeviceInfo info;
    info.path = path;
    info.vendor_id = vendor;
    info.product_id = product;
    info.usage_page = page;
    info.usage = 1;
    return info;
}

// A 64-byte report with id 0x11; read_strips_report_id shows the simulated reader answers it with
// its label.
std::vector<uchar> label_report()
{
    std::vector<uchar> report(64, 0);
    report[0] = 0x11;
    return report;
}

} // namespace

class TestHidTransport : public QObject {
    Q_OBJECT

private:
    // Recreated for each case, so devices added by one case are gone in the next.
    std::unique_ptr<FreshLinkReader> reader_;

private slots:
    void init();
    void cleanup();
    void filters_data();
    void filters();
    void first_match_only_when_one_is_asked_for();
    void reenumeration_closes_previous_handles();
    void write_puts_report_id_in_front();
    void read_strips_report_id();
    void lengths_data();
    void lengths();
    void timeout_leaves_buffer_unchanged();
    void unplugged_device_fails();
};

void TestHidTransport::init()
{
    reader_ = std::make_unique<FreshLinkReader>();
    reader_->set_hid_present(true);
    reader_->set_device_label("SFC_PCB02_FW400");
}

void TestHidTransport::cleanup()
{
    reader_.reset();
}

void TestHidTransport::filters_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("usage_page");
    QTest::addColumn<int>("usage");
    QTest::addColumn<QStringList>("opened");

    // A keyboard, then the reader: filters at -1 or 0 let everything through.
    QTest::newRow("no filter") << -1 << -1 << -1 << -1 << QStringList{"kbd", "sim:reader"};
    QTest::newRow("zero is no filter") << 0 << 0 << 0 << 0 << QStringList{"kbd", "sim:reader"};
    QTest::newRow("reader ids") << 0x0483 << 0x5750 << -1 << -1 << QStringList{"sim:reader"};
    QTest::newRow("vendor only") << 0x046D << -1 << -1 << -1 << QStringList{"kbd"};
    QTest::newRow("usage page") << -1 << -1 << 0xFF00 << -1 << QStringList{"sim:reader"};
    QTest::newRow("usage") << -1 << -1 << -1 << 1 << QStringList{"kbd", "sim:reader"};
    QTest::newRow("no match") << 0x0483 << 0x5751 << -1 << -1 << QStringList();
}

void TestHidTransport::filters()
{
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(int, usage_page);
    QFETCH(int, usage);
    QFETCH(QStringList, opened);

    reader_->add_hid_device(other_device("kbd", 0x046D, 0xC31C, 0x0001));
    // The result is the number of handles opened, here at most the 8 asked for.
    QCOMPARE(hid_open_devices(8, vendor, product, usage_page, usage), opened.size());
    const std::vector<QString> paths = reader_->opened_hid_paths();
    QCOMPARE(QStringList(paths.begin(), paths.end()), opened);
}

void TestHidTransport::first_match_only_when_one_is_asked_for()
{
    // twin has the reader's ids and enumerates before it, so a limit of 1 opens only twin.
    reader_->add_hid_device(other_device("twin", 0x0483, 0x5750, 0xFF00));
    QCOMPARE(hid_open_devices(1, 0x0483, 0x5750, -1, -1), 1);
    QCOMPARE(reader_->opened_hid_paths(), std::vector<QString>{"twin"});
}

// Each enumeration closes the previous handles; once none are open, index 0 is gone and writing to
// it returns -1.
void TestHidTransport::reenumeration_closes_previous_handles()
{
    reader_->add_hid_device(other_device("kbd", 0x046D, 0xC31C, 0x0001));
    QCOMPARE(hid_open_devices(2, -1, -1, -1, -1), 2);
    QCOMPARE(reader_->open_hid_connections(), 2);
    QCOMPARE(hid_open_devices(1, 0x0483, 0x5750, -1, -1), 1);
    QCOMPARE(reader_->open_hid_connections(), 1);
    QCOMPARE(hid_open_devices(0, -1, -1, -1, -1), 0);
    QCOMPARE(reader_->open_hid_connections(), 0);
    const std::vector<uchar> report = label_report();
    QCOMPARE(hid_write_report(0, report.data(), 64, 100), -1);
}

void TestHidTransport::write_puts_report_id_in_front()
{
    QCOMPARE(hid_open_devices(1, 0x0483, 0x5750, -1, -1), 1);
    std::vector<uchar> report = label_report();
    // Setting the last byte checks that the whole report goes through, not just its head.
    report[63] = 0xAB;
    QCOMPARE(hid_write_report(0, report.data(), 64, 100), 64);
    const sim::LogEntry written = reader_->log().back();
    QCOMPARE(written.kind, sim::LogEntry::Kind::HidWrite);
    // The device sees 65 bytes: report id 0 in front, then the caller's 64 unchanged.
    QCOMPARE(written.bytes.size(), size_t(65));
    QCOMPARE(written.bytes[0], uint8_t(0));
    QVERIFY(std::equal(report.begin(), report.end(), written.bytes.begin() + 1));
}

void TestHidTransport::read_strips_report_id()
{
    QCOMPARE(hid_open_devices(1, 0x0483, 0x5750, -1, -1), 1);
    const std::vector<uchar> report = label_report();
    hid_write_report(0, report.data(), 64, 100);
    std::vector<uchar> answer(64, 0xEE);
    QCOMPARE(hid_read_report(0, answer.data(), 64, 100), 64);
    // The device transfer is 65 bytes with the report id; the caller gets 64 with it stripped.
    // QByteArray built from a char pointer stops at the first zero, so the label arrives
    // zero-terminated.
    QCOMPARE(reader_->log().back().result, int64_t(65));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(answer.data())), QByteArray("SFC_PCB02_FW400"));
}

void TestHidTransport::lengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("read");

    // Lengths up to 515 are written whole; 516 and negative lengths return -1, as does an index
    // past the one open device or below zero. A successful read returns 64 however many bytes are
    // asked for, since the device answers 64.
    QTest::newRow("64") << 64 << 0 << 64 << 64;
    QTest::newRow("515, the largest") << 515 << 0 << 515 << 64;  // the device answers 64 bytes
    QTest::newRow("516") << 516 << 0 << -1 << -1;
    QTest::newRow("negative") << -1 << 0 << -1 << -1;
    QTest::newRow("device 1 with one open") << 64 << 1 << -1 << -1;
    QTest::newRow("negative device index") << 64 << -1 << -1 << -1;
}

void TestHidTransport::lengths()
{
    QFETCH(int, length);
    QFETCH(int, device);
    QFETCH(int, written);
    QFETCH(int, read);

    QCOMPARE(hid_open_devices(1, 0x0483, 0x5750, -1, -1), 1);
    std::vector<uchar> buffer(600, 0);
    buffer[0] = 0x11;
    QCOMPARE(hid_write_report(device, buffer.data(), length, 100), written);
    // Clears the log so the read follows the fresh request below, even when the write under test
    // was refused.
    reader_->clear_log();
    hid_write_report(0, buffer.data(), 64, 100);  // make sure an answer is waiting
    QCOMPARE(hid_read_report(device, buffer.data(), length, 100), read);
}

void TestHidTransport::timeout_leaves_buffer_unchanged()
{
    // A silent device makes the read time out, returning 0 and leaving the buffer untouched.
    reader_->set_hid_silent(true);
    QCOMPARE(hid_open_devices(1, 0x0483, 0x5750, -1, -1), 1);
    const std::vector<uchar> report = label_report();
    QCOMPARE(hid_write_report(0, report.data(), 64, 100), 64);
    std::vector<uchar> answer(64, 0xEE);
    QCOMPARE(hid_read_report(0, answer.data(), 64, 100), 0);
    QCOMPARE(answer, std::vector<uchar>(64, 0xEE));
}

void TestHidTransport::unplugged_device_fails()
{
    QCOMPARE(hid_open_devices(1, 0x0483, 0x5750, -1, -1), 1);
    // Unplugging after open makes both transfers return -1 without touching the buffer.
    reader_->set_present(false);
    const std::vector<uchar> report = label_report();
    QCOMPARE(hid_write_report(0, report.data(), 64, 100), -1);
    std::vector<uchar> answer(64, 0xEE);
    QCOMPARE(hid_read_report(0, answer.data(), 64, 100), -1);
    QCOMPARE(answer, std::vector<uchar>(64, 0xEE));
}

QTEST_APPLESS_MAIN(TestHidTransport)
#include "tst_hid_transport.moc"
