// The simulated reader's own behaviour that the client tests rely on: bad blocks never reach a
// model, models are asked in order, and the failure knobs do what they say.

#include "tests/sim/sim_block_check.h"
#include "tests/sim/sim_model.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <array>
#include <vector>

namespace {

// Takes command 0x0F/0x02 and answers with its parameter byte; counts what it saw.
class EchoModel : public sim::Model {
public:
    int commands = 0;
    int reports = 0;
    // Each call counts before the check, so `commands` also counts the blocks this model declines.
    // Returning false leaves the command to the next attached model. Bytes 1, 2 and 3 are the
    // fields that `block()` fills. Only `answer[0]` is written, so the answer vector must already
    // hold at least one byte.
    bool command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer) override
    {
        (void)length;
        ++commands;
        if (blocks[1] != 0x0F || blocks[2] != 0x02)
            return false;
        answer[0] = blocks[3];
        return true;
    }
    // In `hid_reports_reach_models` the 65-byte write {0, 0x16, 0x5C} arrives here with 0x16
    // first, so the leading zero byte is gone by the time a model sees the report. The reply is
    // sized here to 64 bytes.
    bool hid_report(const uint8_t *report, std::vector<uint8_t> &reply) override
    {
        ++reports;
        if (report[0] != 0x16)
            return false;
        reply.assign(64, 0);
        reply[0] = report[1];
        return true;
    }
};

// The fields are set before `frame_block`, so the framing covers them. The corrupt rows below show
// that flipping any single byte afterwards, marker, payload or CRC alike, makes the reader reject
// the block.
std::array<uint8_t, 512> block(uint8_t system, uint8_t command, uint8_t param)
{
    std::array<uint8_t, 512> b{};
    b[1] = system;
    b[2] = command;
    b[3] = param;
    sim::frame_block(b.data());
    return b;
}

QString device_file(const char *name)
{
    return sim::Reader::device_root() + QLatin1String(name);
}

// The 0xEE preset survives only if the read delivers nothing, so 0xEE means no answer. A zero
// means an answer of zero.
uint8_t answer_byte(sim::Reader &reader)
{
    uint8_t byte = 0xEE;
    reader.read_uncached(device_file("T-DRIVER.DMP"), &byte, 1, 0);
    return byte;
}

} // namespace

class TestSimReader : public QObject {
    Q_OBJECT

private slots:
    void bad_blocks_are_rejected_and_logged_data();
    void bad_blocks_are_rejected_and_logged();
    void models_come_before_the_reader();
    void stale_answer_keeps_the_previous_one();
    void read_limit_and_unplug();
    void refused_command_writes_leave_reads_working();
    void one_picked_command_write_is_refused();
    void information_answer_cut_once();
    void exchanges_are_counted_and_cost_time();
    void hid_reports_reach_models();
};

// `corrupt_at` indexes the 1024-byte write of two blocks. Row "second block" is 512 + 510 = 1022,
// byte 510 of block two. A flaw there rejects the whole write, not just that block.
void TestSimReader::bad_blocks_are_rejected_and_logged_data()
{
    QTest::addColumn<int>("corrupt_at");  // -1: none
    QTest::addColumn<bool>("accepted");
    QTest::newRow("framed") << -1 << true;
    QTest::newRow("marker") << 0 << false;
    QTest::newRow("payload") << 100 << false;
    QTest::newRow("crc low byte") << 511 << false;
    QTest::newRow("second block") << 512 + 510 << false;
}

void TestSimReader::bad_blocks_are_rejected_and_logged()
{
    QFETCH(int, corrupt_at);
    QFETCH(bool, accepted);

    sim::Reader reader;
    EchoModel model;
    reader.attach(model);
    std::vector<uint8_t> write;
    for (int i = 0; i < 2; ++i) {
        const auto b = block(0x0F, 0x02, uint8_t(0x40 + i));
        write.insert(write.end(), b.begin(), b.end());
    }
    // XOR with 0x01 always changes the byte, whatever value framing put there.
    if (corrupt_at >= 0)
        write[size_t(corrupt_at)] ^= 0x01;
    // The write reports all 1024 bytes even when it is rejected. Rejection shows only through the
    // model count, the answer and the log.
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), write.data(), write.size()), int64_t(1024));

    // Both blocks reach the model as one command, and the answer 0x40 comes from the first block's
    // parameter.
    QCOMPARE(model.commands, accepted ? 1 : 0);
    // A rejected write still leaves an answer to read, but it reads as zero rather than leaving
    // the 0xEE preset.
    QCOMPARE(answer_byte(reader), uint8_t(accepted ? 0x40 : 0));
    QCOMPARE(reader.log()[0].accepted, accepted);
    const auto blocks = reader.command_blocks();
    QCOMPARE(blocks.size(), size_t(2));
    QCOMPARE(blocks[0].framed && blocks[1].framed, accepted);
}

// The key set here does not win: the thief, attached first, answers 0xF0/0x04 itself, and the
// answer read back is its 0x99.
void TestSimReader::models_come_before_the_reader()
{
    sim::Reader reader;
    reader.set_key({1, 2, 3, 4, 5, 6, 7, 8});
    struct KeyThief : sim::Model {
        bool command(const uint8_t *blocks, size_t, std::vector<uint8_t> &answer) override
        {
            if (blocks[1] != 0xF0 || blocks[2] != 0x04)
                return false;
            answer[0] = 0x99;
            return true;
        }
    } thief;
    EchoModel echo;
    reader.attach(thief);
    reader.attach(echo);
    const auto key_block = block(0xF0, 0x04, 0);
    reader.write_file(device_file("CMD.CMD"), key_block.data(), 512);
    QCOMPARE(answer_byte(reader), uint8_t(0x99));
    QCOMPARE(echo.commands, 0);  // the first model took it
}

// In Stale mode the second command still reaches the model, as the count of 2 shows, but reads
// keep returning the first answer, 0x11. In None mode the read delivers nothing and the 0xEE
// preset stays.
void TestSimReader::stale_answer_keeps_the_previous_one()
{
    sim::Reader reader;
    EchoModel model;
    reader.attach(model);
    const auto first = block(0x0F, 0x02, 0x11), second = block(0x0F, 0x02, 0x22);
    reader.write_file(device_file("CMD.CMD"), first.data(), 512);
    reader.set_answer_mode(sim::AnswerMode::Stale);
    reader.write_file(device_file("CMD.CMD"), second.data(), 512);
    QCOMPARE(model.commands, 2);
    QCOMPARE(answer_byte(reader), uint8_t(0x11));
    reader.set_answer_mode(sim::AnswerMode::None);
    QCOMPARE(answer_byte(reader), uint8_t(0xEE));
}

// The limit cuts a 1024-byte read to 10 bytes. Once the reader is not present, reads and writes
// return -1 and no drive is listed. HID enumeration stays empty even after HID is switched on.
void TestSimReader::read_limit_and_unplug()
{
    sim::Reader reader;
    std::vector<uint8_t> buffer(1024);
    reader.set_read_limit(10);
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer.data(), 1024, 8192), int64_t(10));
    reader.set_present(false);
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer.data(), 1024, 8192), int64_t(-1));
    const auto b = block(0x0F, 0x01, 0);
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), b.data(), 512), int64_t(-1));
    QVERIFY(reader.list_drives().empty());
    reader.set_hid_present(true);
    QVERIFY(reader.enumerate().empty());
}

// After one accepted write, every further command write returns -1 and never reaches the model.
// The earlier answer, 0x11, stays readable. Unlike an unplug, the drive is still listed.
void TestSimReader::refused_command_writes_leave_reads_working()
{
    sim::Reader reader;
    EchoModel model;
    reader.attach(model);
    const auto first = block(0x0F, 0x02, 0x11), second = block(0x0F, 0x02, 0x22);
    reader.refuse_command_writes_after(1);
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), first.data(), 512), int64_t(512));
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), second.data(), 512), int64_t(-1));
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), second.data(), 512), int64_t(-1));
    QCOMPARE(model.commands, 1);
    QCOMPARE(answer_byte(reader), uint8_t(0x11));
    QCOMPARE(reader.list_drives().size(), size_t(1));
}

// The predicate refuses only one write. The same picked block sent again is accepted, so the model
// sees two commands in total. The refused write leaves the previous answer, 0x11, in place.
void TestSimReader::one_picked_command_write_is_refused()
{
    sim::Reader reader;
    EchoModel model;
    reader.attach(model);
    const auto other = block(0x0F, 0x02, 0x11), picked = block(0x0F, 0x02, 0x22);
    reader.refuse_command_write_where([](const uint8_t *data, size_t) { return data[3] == 0x22; });
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), other.data(), 512), int64_t(512));
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), picked.data(), 512), int64_t(-1));
    QCOMPARE(answer_byte(reader), uint8_t(0x11));
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), picked.data(), 512), int64_t(512));
    QCOMPARE(model.commands, 2);
    QCOMPARE(answer_byte(reader), uint8_t(0x22));
}

// No model is attached, so the reader answers these commands by itself. The cut waits for an
// 0x0F/0x01 command: a full read before it, and the unrelated 0x0F/0x02 command, leave it pending.
// Only the one read after the information command is cut to 5 bytes.
void TestSimReader::information_answer_cut_once()
{
    sim::Reader reader;
    std::vector<uint8_t> buffer(1024);
    const auto info = block(0x0F, 0x01, 0), other = block(0x0F, 0x02, 0);
    reader.cut_next_information_answer(5);
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer.data(), 1024, 8192), int64_t(1024));
    reader.write_file(device_file("CMD.CMD"), other.data(), 512);
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer.data(), 1024, 8192), int64_t(1024));
    reader.write_file(device_file("CMD.CMD"), info.data(), 512);
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer.data(), 1024, 8192), int64_t(5));
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer.data(), 1024, 8192), int64_t(1024));
}

// One write plus one read counts as two exchanges at 5 ms each, hence at least 10 ms. The final
// count of 8 is traced as follows: 2 at the first check, then 231, 232, 234, 235, 238 and 239. The
// read at 239 is refused, yet it still counts.
void TestSimReader::exchanges_are_counted_and_cost_time()
{
    sim::Reader reader;
    EchoModel model;
    reader.attach(model);
    const auto b = block(0x0F, 0x02, 0x33);
    uint8_t buffer[8] = {};
    reader.set_exchange_cost(std::chrono::milliseconds(5));
    QElapsedTimer timer;
    timer.start();
    reader.write_file(device_file("CMD.CMD"), b.data(), 512);
    QCOMPARE(answer_byte(reader), uint8_t(0x33));
    QVERIFY(timer.elapsed() >= 10);
    QCOMPARE(reader.exchange_count(), size_t(2));
    reader.set_exchange_cost(std::chrono::microseconds(0));

    // A model can cut the one answer read that follows its command.
    reader.limit_answer_read(3);
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer, 8, 0), int64_t(3));
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer, 8, 0), int64_t(8));
    reader.limit_answer_read(0);
    reader.write_file(device_file("CMD.CMD"), b.data(), 512);  // a new command lifts it
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer, 8, 0), int64_t(8));

    // The write at 238 is the one allowed exchange. The next exchange fails and the drive
    // disappears, as if it were unplugged.
    reader.unplug_after_exchanges(1);
    QCOMPARE(reader.write_file(device_file("CMD.CMD"), b.data(), 512), int64_t(512));
    QCOMPARE(reader.read_uncached(device_file("T-DRIVER.DMP"), buffer, 8, 0), int64_t(-1));
    QVERIFY(reader.list_drives().empty());
    QCOMPARE(reader.exchange_count(), size_t(8));
}

// One 65-byte write, with report ID 0 first, gives one 65-byte read whose first byte is 0. A
// second read times out after 100 ms with 0. In silent mode the model still gets the report, so
// both counters reach 2, but nothing comes back.
void TestSimReader::hid_reports_reach_models()
{
    sim::Reader reader;
    EchoModel model;
    reader.attach(model);
    reader.set_hid_present(true);
    const std::vector<HidDeviceInfo> devices = reader.enumerate();
    QCOMPARE(devices.size(), size_t(1));
    std::unique_ptr<HidConnection> hid = reader.open(devices[0]);
    QVERIFY(hid);

    uint8_t report[65] = {0, 0x16, 0x5C};
    QCOMPARE(hid->write(report, 65), 65);
    uint8_t in[65] = {};
    QCOMPARE(hid->read(in, 65, 100), 65);
    QCOMPARE(in[0], uint8_t(0));
    QCOMPARE(in[1], uint8_t(0x5C));
    QCOMPARE(hid->read(in, 65, 100), 0);  // one answer per report

    reader.set_hid_silent(true);
    QCOMPARE(hid->write(report, 65), 65);
    QCOMPARE(hid->read(in, 65, 100), 0);
    QCOMPARE(model.reports, 2);
    QCOMPARE(reader.hid_reports().size(), size_t(2));
}

QTEST_APPLESS_MAIN(TestSimReader)
#include "tst_sim_reader.moc"
