// Drive discovery against the simulated reader: which drive is taken, and what its information block
// and key answer leave in the device state.

#include "device/drive_discovery.h"
#include "device_link_fixture.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <cstring>
#include <memory>

Q_DECLARE_METATYPE(sim::AnswerMode)

namespace {

// Four keys that can be told apart: one from the information block, one from the device's answer,
// one whose first four bytes are FF, and all zeros. key_source tells which path filled device_key
// by which of them it finds.
const sim::Key block_key{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
const sim::Key answer_key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
const sim::Key erased_key{0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78};
const sim::Key zero_key{};

// A 1024-byte block with the label at its start, cut to 256 bytes. The zeros after the label end
// it.
std::vector<uint8_t> block_with_label(const std::string &label)
{
    std::vector<uint8_t> block(1024, 0);
    std::memcpy(block.data(), label.data(), std::min<size_t>(label.size(), 256));
    return block;
}

} // namespace

Q_DECLARE_METATYPE(sim::Key)

class TestDriveDiscovery : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FreshLinkReader> reader_;

private slots:
    void init();
    void cleanup();
    void which_drive_data();
    void which_drive();
    void first_acceptable_drive_wins();
    void no_drive_empties_the_root_only();
    void key_source_data();
    void key_source();
    void build_field_data();
    void build_field();
    void labels_stay_in_their_fields();
};

void TestDriveDiscovery::init()
{
    reader_ = std::make_unique<FreshLinkReader>();
    reader_->set_key(answer_key);
}

void TestDriveDiscovery::cleanup()
{
    reader_.reset();
}

void TestDriveDiscovery::which_drive_data()
{
    QTest::addColumn<bool>("removable");
    QTest::addColumn<int>("file_size");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<bool>("found");

    // A drive is accepted only if it is removable, its information file has at least 9216 bytes
    // (9215 and 8192 fail), and its label starts with an upper-case letter. '@' and '[' sit on
    // either side of 'A' to 'Z' in ASCII, so both ends of the range are checked.
    QTest::newRow("removable with a block") << true << 9216 << QByteArray("SFC_PCB02_FW400") << true;
    QTest::newRow("bootloader label") << true << 9216 << QByteArray("BOOT_SFC_V2_400") << true;
    QTest::newRow("first letter Z") << true << 9216 << QByteArray("ZZ") << true;
    QTest::newRow("fixed disk") << false << 9216 << QByteArray("SFC_PCB02_FW400") << false;
    QTest::newRow("information file one byte short") << true << 9215 << QByteArray("SFC_PCB02_FW400") << false;
    QTest::newRow("information file without block") << true << 8192 << QByteArray("SFC_PCB02_FW400") << false;
    QTest::newRow("begins with a digit") << true << 9216 << QByteArray("1SFC") << false;
    QTest::newRow("begins lower-case") << true << 9216 << QByteArray("sfc_pcb02_fw400") << false;
    QTest::newRow("begins with '@'") << true << 9216 << QByteArray("@SFC") << false;
    QTest::newRow("begins with '['") << true << 9216 << QByteArray("[SFC") << false;
    QTest::newRow("empty label") << true << 9216 << QByteArray() << false;
}

void TestDriveDiscovery::which_drive()
{
    QFETCH(bool, removable);
    QFETCH(int, file_size);
    QFETCH(QByteArray, label);
    QFETCH(bool, found);

    reader_->set_drive_removable(removable);
    reader_->set_info_file_size(size_t(file_size));
    reader_->set_device_label(label.toStdString());

    // A rejected drive leaves drive_root empty. boot_mode follows the BOOT prefix only for a drive
    // that was taken.
    QCOMPARE(find_device_drive(), found);
    QCOMPARE(text_of(drive_root), found ? sim::Reader::device_root() : QString());
    QCOMPARE(boot_mode, uchar(found && label.startsWith("BOOT")));
    if (!removable)
        QVERIFY(reader_->log().empty());  // a fixed disk is never looked at
}

void TestDriveDiscovery::first_acceptable_drive_wins()
{
    // A fixed drive with an acceptable label and a stick with a lower-case label are both listed
    // before the reader, and both are skipped. The reader wins because it comes before "other".
    sim::VirtualDrive fixed{"/mnt/fixed/", false, "DATA", {}};
    fixed.files["T-DRIVER.DMP"] = sim::Reader::info_file_with_block(block_with_label("FIXED"));
    sim::VirtualDrive stick{"/mnt/stick/", true, "STICK", {}};
    stick.files["T-DRIVER.DMP"] = sim::Reader::info_file_with_block(block_with_label("lower"));
    sim::VirtualDrive other{"/mnt/other/", true, "OTHER", {}};
    other.files["T-DRIVER.DMP"] = sim::Reader::info_file_with_block(block_with_label("OTHER_READER"));
    reader_->add_drive(fixed, true);
    reader_->add_drive(stick, true);
    reader_->add_drive(other);  // listed after the reader

    QVERIFY(find_device_drive());
    QCOMPARE(text_of(drive_root), sim::Reader::device_root());
    QCOMPARE(text_of(drive_label), QString("ZURAZI"));

    // With a second device image listed first, that one is taken and asked for its key.
    sim::VirtualDrive first{"/mnt/first/", true, "FIRST", {}};
    first.files["T-DRIVER.DMP"] = sim::Reader::info_file_with_block(block_with_label("FIRST_READER"));
    reader_->add_drive(first, true);
    reader_->clear_log();
    QVERIFY(find_device_drive());
    QCOMPARE(text_of(drive_root), QString("/mnt/first/"));
    QCOMPARE(text_of(device_label), QString("FIRST_READER"));
    // The key request went to the taken drive as a 512-byte CMD.CMD, and the simulated reader
    // received no block.
    QCOMPARE(reader_->drive_file("/mnt/first/", "CMD.CMD").size(), size_t(512));
    QVERIFY(reader_->command_blocks().empty());  // nothing went to the reader itself
}

void TestDriveDiscovery::no_drive_empties_the_root_only()
{
    reader_->set_bootloader_label("BOOT_SFC_V2_400");
    reader_->set_block_key(block_key);
    // A first scan fills the label, takes the key from the block and sets the bootloader flag. A
    // failed scan afterwards empties only drive_root.
    QVERIFY(find_device_drive());
    const QString label = text_of(device_label);

    reader_->set_present(false);
    QVERIFY(!find_device_drive());
    QCOMPARE(text_of(drive_root), QString());
    QCOMPARE(text_of(device_label), label);
    QCOMPARE(key_now(), block_key);
    QCOMPARE(has_bootloader_info, uchar(1));
}

void TestDriveDiscovery::key_source_data()
{
    QTest::addColumn<QByteArray>("bootloader");
    QTest::addColumn<sim::Key>("device_answer");
    QTest::addColumn<sim::AnswerMode>("mode");
    QTest::addColumn<sim::Key>("key");
    QTest::addColumn<bool>("asked");  // one F0/04 block written
    QTest::addColumn<bool>("bootloader_info");

    using sim::AnswerMode;
    // A label beginning BOOT gives the key from the block without asking; otherwise the device is
    // asked once. An answered key starting FF FF FF FF still sets has_bootloader_info. An
    // unreadable answer gives zeros rather than the stale 0x5E bytes left in the answer area.
    QTest::newRow("bootloader block carries the key")
        << QByteArray("BOOT_SFC_V2_400") << answer_key << AnswerMode::Normal << block_key << false << true;
    QTest::newRow("no bootloader label: asked of the device")
        << QByteArray() << answer_key << AnswerMode::Normal << answer_key << true << false;
    QTest::newRow("label not beginning BOOT")
        << QByteArray("BOOX_SFC") << answer_key << AnswerMode::Normal << answer_key << true << false;
    QTest::newRow("answered key beginning FF FF FF FF")
        << QByteArray() << erased_key << AnswerMode::Normal << erased_key << true << true;
    QTest::newRow("unreadable answer gives zeros")
        << QByteArray() << answer_key << AnswerMode::None << zero_key << true << false;
}

void TestDriveDiscovery::key_source()
{
    QFETCH(QByteArray, bootloader);
    QFETCH(sim::Key, device_answer);
    QFETCH(sim::AnswerMode, mode);
    QFETCH(sim::Key, key);
    QFETCH(bool, asked);
    QFETCH(bool, bootloader_info);

    reader_->set_bootloader_label(bootloader.toStdString());
    reader_->set_block_key(block_key);
    reader_->set_key(device_answer);
    reader_->set_answer(std::vector<uint8_t>(1024, 0x5E));  // what an earlier command left
    reader_->set_answer_mode(mode);
    // Preset so that every row must overwrite device_key.
    std::memset(device_key, 0x99, sizeof device_key);

    QVERIFY(find_device_drive());
    QCOMPARE(key_now(), key);
    QCOMPARE(has_bootloader_info, uchar(bootloader_info));
    // bootloader_label is kept only when bootloader info came from a non-empty label. The FF-key
    // row sets the flag yet leaves the label empty.
    QCOMPARE(text_of(bootloader_label), bootloader_info && !bootloader.isEmpty() ? QString(bootloader) : QString());

    const auto blocks = reader_->command_blocks();
    QCOMPARE(blocks.size(), size_t(asked ? 1 : 0));
    if (asked) {
        // The request is framed and carries F0 04 in bytes 1-2, with bytes 3-509 copied from the
        // information block. Byte 0 and bytes 510-511 belong to the framing.
        QVERIFY(blocks[0].framed);
        QCOMPARE(blocks[0].bytes[1], uint8_t(0xF0));
        QCOMPARE(blocks[0].bytes[2], uint8_t(0x04));
        // The rest of the block is the information block as read.
        const std::vector<uint8_t> info = reader_->info_block();
        QVERIFY(std::equal(info.begin() + 3, info.begin() + 510, blocks[0].bytes.begin() + 3));
    }
}

void TestDriveDiscovery::build_field_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("build");
    // The build field reads like a leading-integer conversion. Leading blanks are skipped, a sign
    // is taken, and digits are read up to the first other character, so "  2021ab" gives 2021.
    // When no digit comes first, the result is 0.
    QTest::newRow("eight digits") << QByteArray("20210924") << 20210924;
    QTest::newRow("blanks") << QByteArray("        ") << 0;
    QTest::newRow("letters") << QByteArray("BUILDXYZ") << 0;
    QTest::newRow("leading blanks, trailing text") << QByteArray("  2021ab") << 2021;
    QTest::newRow("sign") << QByteArray("-42") << -42;
    QTest::newRow("zeros") << QByteArray(8, '\0') << 0;
}

void TestDriveDiscovery::build_field()
{
    QFETCH(QByteArray, field);
    QFETCH(int, build);
    reader_->set_build_text(field.toStdString());
    QVERIFY(find_device_drive());
    QCOMPARE(device_build, build);
}

void TestDriveDiscovery::labels_stay_in_their_fields()
{
    // Neither label has a terminator inside its field, and the key follows the bootloader label.
    std::vector<uint8_t> block(1024, 'A');
    // "BOOT" at offset 256 puts the bootloader label there, and the block has no zero anywhere. So
    // each label is cut to 61 characters ("BOOT" plus 57 'A'), the 80-character volume label too.
    // The all-'A' build field parses as 0.
    std::memcpy(block.data() + 256, "BOOT", 4);
    reader_->set_info_block(block);
    reader_->set_volume_label(QString(80, 'V'));

    QVERIFY(find_device_drive());
    QCOMPARE(text_of(device_label), QString(61, 'A'));
    QCOMPARE(text_of(bootloader_label), "BOOT" + QString(57, 'A'));
    QCOMPARE(text_of(drive_label), QString(61, 'V'));
    QCOMPARE(device_build, 0);
}

QTEST_APPLESS_MAIN(TestDriveDiscovery)
#include "tst_drive_discovery.moc"
