// The file channel against the simulated reader: how command files are framed and written, and how
// answers and bulk data are read.

#include "device/file_channel.h"
#include "device_link_fixture.h"
#include "tests/sim/sim_model.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <memory>
#include <vector>

Q_DECLARE_METATYPE(sim::AnswerMode)

namespace {

// Serves DUMP.ROM as the low byte of each address plus its bank.
class PatternCartridge : public sim::Model {
public:
    // Fills every requested byte and reports the full length, so the model never shortens a dump
    // read.
    size_t bulk_read(uint64_t offset, uint8_t *out, size_t length) override
    {
        for (size_t i = 0; i < length; ++i)
            out[i] = value_at(offset + i);
        return length;
    }
    // The low byte of the address plus the bank: 0x408000 gives 0x00 + 0x40 = 0x40, and 0x408001
    // gives 0x41.
    static uint8_t value_at(uint64_t address) { return uint8_t(address + (address >> 16)); }
};

// Bytes start, start+1 and so on, wrapping past 0xFF. Because neighbours differ, any misplaced
// offset shows up.
std::vector<uint8_t> counting(size_t size, uint8_t start)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(start + i);
    return bytes;
}

size_t count_kind(const std::vector<sim::LogEntry> &log, sim::LogEntry::Kind kind)
{
    return size_t(std::count_if(log.begin(), log.end(), [&](const sim::LogEntry &e) { return e.kind == kind; }));
}

} // namespace

class TestFileChannel : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FreshLinkReader> reader_;
    PatternCartridge cartridge_;

private slots:
    void init();
    void cleanup();
    void frames_the_sfc_information_block();
    void three_blocks_go_in_one_write();
    void refused_writes_data();
    void refused_writes();
    void partial_block_is_not_framed_past_its_end();
    void driver_reads_data();
    void driver_reads();
    void dump_read_goes_straight_to_the_buffer();
    void unbuffered_read_refuses_bad_arguments();
};

void TestFileChannel::init()
{
    reader_ = std::make_unique<FreshLinkReader>();
    reader_->attach(cartridge_);
    // Points the channel at the simulated drive; refused_writes and
    // dump_read_goes_straight_to_the_buffer change the root for their own cases.
    set_drive_root(sim::Reader::device_root());
}

void TestFileChannel::cleanup()
{
    reader_.reset();
}

void TestFileChannel::frames_the_sfc_information_block()
{
    std::vector<uchar> block(512, 0);
    block[1] = 0x0F;
    block[2] = 0x01;
    // Framing is done in the caller's buffer. Byte 0 becomes 0x5A, and bytes 510-511 get the
    // CRC-16 of bytes 0-509, high byte first: the 0x8966 of the checksum test.
    QCOMPARE(write_command_file(block.data(), 512), 512);
    QCOMPARE(block[0], uchar(0x5A));
    QCOMPARE(block[510], uchar(0x89));
    QCOMPARE(block[511], uchar(0x66));
    const auto blocks = reader_->command_blocks();
    QCOMPARE(blocks.size(), size_t(1));
    QVERIFY(blocks[0].framed);
    QVERIFY(reader_->log().back().handled);
}

void TestFileChannel::three_blocks_go_in_one_write()
{
    // A longer earlier file shows that the next write replaces it. Afterwards the file is exactly
    // the 1536 new bytes, written in one CommandWrite.
    std::vector<uchar> earlier(2048, 0x77);
    write_command_file(earlier.data(), 2048);
    reader_->clear_log();

    std::vector<uchar> buffer(1536, 0);
    for (int b = 0; b < 3; ++b) {
        buffer[512 * b + 1] = 0x0F;
        buffer[512 * b + 2] = uchar(0x09);
        buffer[512 * b + 12] = uchar(b + 1);  // a different payload gives a different CRC
    }
    QCOMPARE(write_command_file(buffer.data(), 1536), 1536);

    const auto log = reader_->log();
    QCOMPARE(count_kind(log, sim::LogEntry::Kind::CommandWrite), size_t(1));
    QCOMPARE(reader_->command_file(), std::vector<uint8_t>(buffer.begin(), buffer.end()));
    const auto blocks = reader_->command_blocks();
    QCOMPARE(blocks.size(), size_t(3));
    for (const auto &b : blocks)
        QVERIFY(b.framed);
    // The payloads differ only in byte 12, so differing CRCs show that each block is framed over
    // its own bytes.
    QVERIFY(blocks[0].bytes[510] != blocks[1].bytes[510] || blocks[0].bytes[511] != blocks[1].bytes[511]);
}

void TestFileChannel::refused_writes_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("file_written");

    const QString device = sim::Reader::device_root();
    // Length 0 still writes an empty file, while a negative length or an empty root writes
    // nothing. "/" + 250 + "/" is 252 characters, or 259 with CMD.CMD, which is accepted; 260 is
    // refused.
    QTest::newRow("empty length replaces the file") << device << 0 << true;
    QTest::newRow("negative length") << device << -512 << false;
    QTest::newRow("no drive root") << QString() << 512 << false;
    // 252 + "CMD.CMD" = 259 still fits; one more would pass the limit.
    QTest::newRow("path of 259 characters") << "/" + QString(250, 'r') + "/" << 512 << true;
    QTest::newRow("path of 260 characters") << "/" + QString(251, 'r') + "/" << 512 << false;
}

void TestFileChannel::refused_writes()
{
    QFETCH(QString, root);
    QFETCH(int, length);
    QFETCH(bool, file_written);

    // The long roots need a drive to exist so the accepted 259-character case can write.
    if (root.startsWith("/r")) {
        sim::VirtualDrive drive;
        drive.root = root;
        reader_->add_drive(drive);
    }
    set_drive_root(root);
    std::vector<uchar> block(512, 0);
    const int result = write_command_file(block.data(), length);
    // The result is the byte count written, or 0 on refusal. A refused write also leaves the
    // buffer unframed.
    QCOMPARE(result, file_written ? std::max(length, 0) : 0);
    QCOMPARE(reader_->log().size(), size_t(file_written ? 1 : 0));
    if (file_written && length == 0)
        QVERIFY(reader_->command_file().empty());
    if (!file_written)
        QCOMPARE(block[0], uchar(0));
}

void TestFileChannel::partial_block_is_not_framed_past_its_end()
{
    // Exactly 600 bytes: framing the second, partial block would write bytes 1022-1023.
    std::vector<uchar> buffer(600, 0);
    // Only the complete first block is framed, so byte 512 stays 0. The call still reports 600,
    // although the simulated reader does not accept the file.
    QCOMPARE(write_command_file(buffer.data(), 600), 600);
    QCOMPARE(buffer[0], uchar(0x5A));
    QCOMPARE(buffer[512], uchar(0));
    QVERIFY(!reader_->log().back().accepted);
}

void TestFileChannel::driver_reads_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<sim::AnswerMode>("mode");
    QTest::addColumn<int>("read_limit");  // -1: none
    QTest::addColumn<int>("asked");       // what reaches the device, -1 when nothing does
    QTest::addColumn<int>("result");

    using sim::AnswerMode;
    // asked is the length requested from T-DRIVER.DMP. Requests shorter than 1024 are widened to
    // 1024, but only length bytes are copied out; 1024 and 2048 go through as asked. A negative
    // offset or length sends nothing. read_limit shortens the delivery and the result with it, and
    // a read at 9216, the end of the file, returns 0.
    QTest::newRow("short answer reads a whole kilobyte") << 0 << 2 << AnswerMode::Normal << -1 << 1024 << 2;
    QTest::newRow("information block read straight") << 8192 << 1024 << AnswerMode::Normal << -1 << 1024 << 1024;
    QTest::newRow("long answer read straight") << 0 << 2048 << AnswerMode::Normal << -1 << 2048 << 2048;
    QTest::newRow("unreadable answer") << 0 << 2 << AnswerMode::None << -1 << 1024 << 0;
    QTest::newRow("short answer, less delivered") << 0 << 16 << AnswerMode::Normal << 4 << 1024 << 4;
    QTest::newRow("long read, less delivered") << 8192 << 1024 << AnswerMode::Normal << 100 << 1024 << 100;
    QTest::newRow("past the end of the file") << 9216 << 4 << AnswerMode::Normal << -1 << 1024 << 0;
    QTest::newRow("negative length") << 0 << -4 << AnswerMode::Normal << -1 << -1 << 0;
    QTest::newRow("negative offset") << -1024 << 1024 << AnswerMode::Normal << -1 << -1 << 0;
}

void TestFileChannel::driver_reads()
{
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(sim::AnswerMode, mode);
    QFETCH(int, read_limit);
    QFETCH(int, asked);
    QFETCH(int, result);

    reader_->set_answer(counting(4096, 0x20));
    reader_->set_info_block(counting(1024, 0x80));
    reader_->set_answer_mode(mode);
    if (read_limit >= 0)
        reader_->set_read_limit(size_t(read_limit));
    // The expected file image is the answer area followed by the information block, which the rows
    // read at 8192.
    std::vector<uint8_t> file = reader_->answer_area();
    const std::vector<uint8_t> block = reader_->info_block();
    file.insert(file.end(), block.begin(), block.end());

    // 0xEE marks bytes past the result that must stay untouched, even when a whole kilobyte came
    // from the device.
    std::vector<uchar> buffer(4096, 0xEE);
    QCOMPARE(read_driver_file(offset, buffer.data(), length), result);
    for (int i = 0; i < result; ++i)
        QCOMPARE(buffer[size_t(i)], file[size_t(offset + i)]);
    for (size_t i = size_t(result); i < buffer.size(); ++i)
        QCOMPARE(buffer[i], uchar(0xEE));

    const auto log = reader_->log();
    QCOMPARE(log.size(), size_t(asked < 0 ? 0 : 1));
    if (asked >= 0) {
        QCOMPARE(log[0].file, sim::Reader::device_root() + "T-DRIVER.DMP");
        QCOMPARE(log[0].offset, uint64_t(offset));
        QCOMPARE(log[0].length, size_t(asked));
    }
}

void TestFileChannel::dump_read_goes_straight_to_the_buffer()
{
    std::vector<uchar> chunk(32768, 0);
    // One 32 KiB request to DUMP.ROM at the given offset lands directly in chunk.
    QCOMPARE(read_dump_file(0x408000, chunk.data(), 32768), 32768);
    for (size_t i = 0; i < chunk.size(); ++i)
        QCOMPARE(chunk[i], PatternCartridge::value_at(0x408000 + i));
    const auto log = reader_->log();
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].file, sim::Reader::device_root() + "DUMP.ROM");
    QCOMPARE(log[0].length, size_t(32768));

    // Without a drive root, the read returns 0, leaves the buffer as it was and makes no request.
    set_drive_root(QString());
    std::vector<uchar> untouched(1024, 0xEE);
    QCOMPARE(read_dump_file(0, untouched.data(), 1024), 0);
    QCOMPARE(untouched, std::vector<uchar>(1024, 0xEE));
    QCOMPARE(reader_->log().size(), size_t(1));
}

void TestFileChannel::unbuffered_read_refuses_bad_arguments()
{
    const std::wstring path = (sim::Reader::device_root() + "T-DRIVER.DMP").toStdWString();
    uchar buffer[16];
    // A null buffer, a null path and a 260-character path are each refused before any file is
    // opened. A valid read at 8192 returns all 16 bytes.
    QCOMPARE(read_file_unbuffered(path.c_str(), nullptr, 16, 0), 0);
    QCOMPARE(read_file_unbuffered(nullptr, buffer, 16, 0), 0);
    const std::wstring long_path = L"/" + std::wstring(259, L'x');
    QCOMPARE(read_file_unbuffered(long_path.c_str(), buffer, 16, 0), 0);
    QVERIFY(reader_->log().empty());
    QCOMPARE(read_file_unbuffered(path.c_str(), buffer, 16, 8192), 16);
}

QTEST_APPLESS_MAIN(TestFileChannel)
#include "tst_file_channel.moc"
