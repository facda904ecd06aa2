// The NES/FC command blocks on the wire, on both firmware roads, against the simulated reader.
//
// Each test compares a trace of what reached the device: one line per CMD.CMD write (its blocks'
// fields, decoded) and one per file read. A block whose bytes its fields do not explain, or that is
// not framed, is marked with "!", so every comparison also checks the whole 512 bytes.

#include "device/blowfish.h"
#include "device/device_open.h"
#include "device/device_state.h"
#include "device/nes_command_set.h"
#include "platform/drive_backend.h"
#include "tests/sim/sim_block_check.h"
#include "tests/sim/sim_model.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>

namespace {

// The transport cipher key that init installs. device_info expects the cipher to stay keyed with
// it unless a label with a version below 403 is accepted.
const uchar test_key[8] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0};
// The key the simulated reader puts in its info block. Accepted rows with versions 402 and 0
// expect the cipher rekeyed with it; rows 403, 410 and 900 do not.
const sim::Key block_key{0xC1, 0x02, 0xD3, 0x04, 0xE5, 0x06, 0xF7, 0x08};

// Two made-up address spaces, so that a read from the wrong one shows.
uint8_t cpu_byte(uint32_t a)
{
    // Mixing in the high byte makes addresses 256 apart differ. For example, 0x8000 gives 0x38000
    // + 0x80 * 13 + 0x21 = 0x386A1, whose low byte is 0xA1.
    return uint8_t(a * 7 + (a >> 8) * 13 + 0x21);
}

uint8_t ppu_byte(uint32_t a)
{
    // Uses other factors than cpu_byte, so a CPU read answered from PPU space, or the reverse,
    // gives wrong bytes.
    return uint8_t(a * 5 + (a >> 8) * 3 + 0x90);
}

// DUMP.ROM and the 0x13 answers: below 0x4000 PPU space, from 0x4000 CPU space.
uint8_t space_byte(uint32_t a)
{
    // The same offset rule holds for DUMP.ROM reads in the 403 tests. CPU addresses from 0x8000
    // and PPU addresses below 0x2000 (or 0x2000 itself) land in their own space.
    return a < 0x4000 ? ppu_byte(a) : cpu_byte(a);
}

// Answers the read commands and the mirroring command.
class NesAnswers : public sim::Model {
public:
    // The byte answer[0] carries for command 0x12. The mirroring test sets it per row, including
    // 0xFA to show the high nibble is kept.
    uint8_t mirroring = 0x0A;

    // Reads one 512-byte block. Byte 1 must be 0x0E; byte 2 is the command; bytes 4-5 hold the
    // little-endian address and bytes 8-9 the length. Read commands fill the answer from a space,
    // and 0x12 fills one byte. Write commands such as 0x05 or 0x13 without a read leave the answer
    // untouched but still return true, so they count as handled.
    bool command(const uint8_t *b, size_t, std::vector<uint8_t> &answer) override
    {
        if (b[1] != 0x0E || b[2] == 0x01)
            return false;  // the reader answers the information command itself
        const uint32_t address = uint32_t(b[4] | b[5] << 8);
        // Clamped to the answer size, so a block asking more than the answer holds cannot write
        // past it.
        const size_t length = std::min<size_t>(size_t(b[8] | b[9] << 8), answer.size());
        uint8_t (*space)(uint32_t) = nullptr;
        if (b[2] == 0x04)
            space = cpu_byte;
        else if (b[2] == 0x07)
            space = ppu_byte;
        else if (b[2] == 0x13)
            space = space_byte;
        else if (b[2] == 0x12)
            answer[0] = mirroring;
        for (size_t i = 0; space && i < length; ++i)
            answer[i] = space(uint32_t((address + i) & 0xFFFF));
        return true;
    }

    // Bulk reads are served by offset through space_byte. A 403 read of CPU 0x8000 therefore gets
    // the same bytes a 402 piece read would.
    size_t bulk_read(uint64_t offset, uint8_t *out, size_t length) override
    {
        for (size_t i = 0; i < length; ++i)
            out[i] = space_byte(uint32_t(offset + i));
        return length;
    }
};

// The reader's drive, except that the command writes with the given indexes (counted from 0) fail:
// the reader is unplugged for them, so they are logged as failed.
class FailingCommandWrites : public DriveBackend {
public:
    // Wraps the reader. Its own counter numbers every write_file call from 0, starting from when
    // this object is installed, not from the reader's log.
    FailingCommandWrites(sim::Reader &reader, std::set<int> failing) : reader_(reader), failing_(failing) {}
    std::vector<DriveEntry> list_drives() override { return reader_.list_drives(); }
    int64_t read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset) override
    {
        return reader_.read_uncached(path, buffer, length, offset);
    }
    int64_t write_file(const QString &path, const uint8_t *data, size_t length) override
    {
        // The counter advances on every call, failing or not, so index 1 is the second command
        // write through this backend.
        if (!failing_.count(writes_++))
            return reader_.write_file(path, data, length);
        // The write is still offered to the reader while it is marked absent, so the log records
        // it with a failed result and the trace shows "failed". The reader is plugged back in at
        // once for what follows.
        reader_.set_present(false);
        reader_.write_file(path, data, length);
        reader_.set_present(true);
        return -1;
    }

private:
    sim::Reader &reader_;
    std::set<int> failing_;
    int writes_ = 0;
};

// Two upper-case hex digits of the low byte, e.g. 0x5 gives "05".
QString hex2(unsigned v)
{
    return QString("%1").arg(v & 0xFF, 2, 16, QChar('0')).toUpper();
}

// Four upper-case hex digits of the low 16 bits, e.g. 0x1F800 gives "F800".
QString hex4(unsigned v)
{
    return QString("%1").arg(v & 0xFFFF, 4, 16, QChar('0')).toUpper();
}

// The write-list entries i = first .. first + count - 1 of the tests: address 0x8000 + i, value 0x40 + i.
quint16 entry_address(int i)
{
    return quint16(0x8000 + i);
}

quint8 entry_value(int i)
{
    return quint8(0x40 + i);
}

// list_text(0, 2) gives " {8000=40,8001=41}". A count of 0 gives an empty string, so a "13[0]"
// line has no braces.
QString list_text(int first, int count)
{
    QStringList entries;
    for (int i = first; i < first + count; ++i)
        entries << hex4(entry_address(i)) + "=" + hex2(entry_value(i));
    return count ? " {" + entries.join(',') + "}" : QString();
}

// One block as the trace shows it: command, then its fields. `version` tells where cipher bytes
// may stand.
QString block_text(const uint8_t *b, int version)
{
    // Starts from zeros and copies back only the bytes the command's fields account for. After the
    // switch, any other non-zero byte between 1 and 509 differs from the rebuilt copy and marks
    // the block with "!".
    std::array<uint8_t, 512> rebuilt{};
    rebuilt[1] = 0x0E;
    rebuilt[2] = b[2];
    const unsigned address = unsigned(b[4] | b[5] << 8);
    const unsigned length = unsigned(b[8] | b[9] << 8);
    auto keep = [&](int at, int n) { std::copy(b + at, b + at + n, rebuilt.begin() + at); };
    // Keeps bytes 4-5 and 8-9 and formats them, e.g. "@8800+2048".
    auto address_and_length = [&] {
        keep(4, 2);
        keep(8, 2);
        return "@" + hex4(address) + "+" + QString::number(length);
    };

    QString text = hex2(b[2]);
    switch (b[2]) {
    case 0x01:
    case 0x12:
        break;
    case 0x04:
    case 0x07:
        text += address_and_length();
        break;
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x09:
    case 0x0A: {
        text += address_and_length();
        // Data starts at byte 12 and holds at most 498 bytes, ending at byte 509. Below 403, PRG
        // and CHR data go out enciphered in groups of 8, so a 3-byte write keeps bytes 12 to 19:
        // three data bytes and five enciphered zeros.
        int data = int(std::min(length, 498u));
        if ((b[2] == 0x09 || b[2] == 0x0A) && version < 403)
            data = std::max(data, 8);  // the cipher group covers short data and its zeros
        keep(12, data);
        // Single-byte writes show their value, e.g. "05@8000+1=40". PRG and CHR writes never do,
        // since their byte may be enciphered.
        if (length == 1 && b[2] != 0x09 && b[2] != 0x0A)
            text += "=" + hex2(b[12]);
        break;
    }
    // Four 16-bit values at bytes 12, 16, 20 and 24. Only two bytes of each four are kept, so
    // anything in bytes 14-15, 18-19 or 22-23 shows as "!".
    case 0x0B: {
        QStringList values;
        for (int at = 12; at <= 24; at += 4) {
            keep(at, 2);
            values << hex4(unsigned(b[at] | b[at + 1] << 8));
        }
        text += " " + values.join(',');
        break;
    }
    // Byte 3 is the entry count. Each entry takes 4 bytes from byte 12: address low, address high,
    // value, and a fourth byte that must stay zero. 124 entries end at byte 507. A larger count is
    // shown, but only 124 entries are decoded and the line is marked "!".
    case 0x13: {
        const int count = b[3];
        rebuilt[3] = b[3];
        text = "13[" + QString::number(count) + "]" + address_and_length();
        QStringList entries;
        for (int i = 0; i < std::min(count, 124); ++i) {
            const uint8_t *e = b + 12 + 4 * i;
            keep(12 + 4 * i, 3);
            entries << hex4(unsigned(e[0] | e[1] << 8)) + "=" + hex2(e[2]);
        }
        if (count)
            text += " {" + entries.join(',') + "}";
        if (count > 124)
            text += "!";
        break;
    }
    default:
        // An unknown command keeps only bytes 1 and 2 in the rebuilt copy. Any field it carries
        // therefore also shows as "!".
        text += "?";
    }
    if (!std::equal(rebuilt.begin() + 1, rebuilt.begin() + 510, b + 1))
        text += "!";
    if (!sim::block_is_framed(b))
        text += "!frame";
    return text;
}

// File reads become "ROM@<hex offset>+<length>" for DUMP.ROM and "DRV@<decimal offset>+<length>"
// for other files. A command write becomes its blocks' texts joined by spaces, prefixed "failed "
// when its result is negative. An empty write, or one not a multiple of 512 bytes, adds "<size>
// bytes!".
QStringList trace_of(const std::vector<sim::LogEntry> &log, int version)
{
    QStringList trace;
    for (const sim::LogEntry &e : log) {
        if (e.kind == sim::LogEntry::Kind::FileRead) {
            const bool dump = e.file.endsWith("DUMP.ROM");
            trace << QString("%1@%2+%3")
                         .arg(dump ? "ROM" : "DRV")
                         .arg(dump ? hex4(unsigned(e.offset)) : QString::number(e.offset))
                         .arg(e.length);
        } else if (e.kind == sim::LogEntry::Kind::CommandWrite) {
            QStringList blocks;
            for (size_t at = 0; at + 512 <= e.bytes.size(); at += 512)
                blocks << block_text(e.bytes.data() + at, version);
            if (e.bytes.empty() || e.bytes.size() % 512)
                blocks << QString("%1 bytes!").arg(e.bytes.size());
            trace << (e.result < 0 ? "failed " : "") + blocks.join(' ');
        }
    }
    return trace;
}

// The blocks of the last command write.
std::vector<std::array<uint8_t, 512>> last_write_blocks(const std::vector<sim::LogEntry> &log)
{
    std::vector<std::array<uint8_t, 512>> blocks;
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        if (it->kind != sim::LogEntry::Kind::CommandWrite)
            continue;
        for (size_t at = 0; at + 512 <= it->bytes.size(); at += 512) {
            blocks.emplace_back();
            std::copy_n(it->bytes.begin() + long(at), 512, blocks.back().begin());
        }
        break;
    }
    return blocks;
}

// Builds the cipher state that keying with these 8 bytes yields, so device_info can compare it
// with the global blowfish_context.
BlowfishContext context_keyed_with(const uchar *key)
{
    BlowfishContext context;
    blowfish_init(&context, key, 8);
    return context;
}

// Compares the two contexts byte for byte over the whole struct.
bool same_context(const BlowfishContext &a, const BlowfishContext &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class TestNesCommandSet : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void device_info_data();
    void device_info();
    void plain_read_data();
    void plain_read();
    void reads_report_what_they_delivered_data();
    void reads_report_what_they_delivered();
    void bulk_write_data();
    void bulk_write();
    void queued_writes_go_ahead_of_every_command_data();
    void queued_writes_go_ahead_of_every_command();
    void flash_configure();
    void mirroring_data();
    void mirroring();
    void write_list_then_read_data();
    void write_list_then_read();
    void queue_sends_data();
    void queue_sends();
    void full_queue_data();
    void full_queue();
    void failed_queue_sends_are_reported();
    void clearing_the_queue_sends_nothing_and_forgets_a_failure();
    void failed_writes_send_nothing_behind_them();

private:
    // Passes the current nes_firmware_version so block_text knows whether PRG and CHR data may
    // carry cipher bytes.
    QStringList trace() const { return trace_of(reader->log(), nes_firmware_version); }

    // cleanup destroys the reader before the model it was attached to.
    std::unique_ptr<sim::Reader> reader;
    std::unique_ptr<NesAnswers> model;
};

// Resets the command state first, so nothing queued by an earlier test is sent to this reader.
// Then clears the log, so traces start with the test's own writes. Version 0 and test_key are set
// after open_device, so each test starts from them whatever opening did.
void TestNesCommandSet::init()
{
    reset_nes_command_state();
    reader = std::make_unique<sim::Reader>();
    model = std::make_unique<NesAnswers>();
    reader->attach(*model);
    reader->set_device_label("NES_PCB02_FW403");
    reader->set_block_key(block_key);
    QVERIFY(open_device());  // over the drive: sets the drive root the commands go to
    reader->clear_log();
    nes_firmware_version = 0;
    set_transport_cipher_key(test_key);
}

void TestNesCommandSet::cleanup()
{
    // Reinstalls the plain reader first. A failed check returns from a test early and can leave a
    // FailingCommandWrites installed that is already destroyed.
    set_drive_backend(reader.get());
    reset_nes_command_state();
    nes_firmware_version = 0;
    reader.reset();
    model.reset();
}

void TestNesCommandSet::device_info_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<int>("info_file_size");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<int>("version_before");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("keyed");

    // The info file is read as 1024 bytes at offset 8192, as every trace shows "DRV@8192+1024".
    // Shorter files test a missing or cut block.
    const int whole = 8192 + 1024;
    QTest::newRow("402: version, cipher keyed")
        << QByteArray("NES_PCB02_FW402") << whole << false << 0 << true << 402 << true;
    QTest::newRow("403: version, cipher kept")
        << QByteArray("NES_PCB02_FW403") << whole << false << 402 << true << 403 << false;
    QTest::newRow("410") << QByteArray("NES_PCB02_FW410") << whole << false << 0 << true << 410 << false;
    QTest::newRow("900") << QByteArray("NES_PCB02_FW900") << whole << false << 0 << true << 900 << false;
    // Parsing stops at the first non-digit, so "402b7" is read as 402 and still rekeys the cipher.
    QTest::newRow("digits end at a letter")
        << QByteArray("NES_PCB02_FW402b7") << whole << false << 403 << true << 402 << true;
    // An empty-looking version of 0 is accepted, and like 402 it rekeys with block_key.
    QTest::newRow("version 0 is a version") << QByteArray("NES_PCB02_FW0") << whole << false << 403 << true << 0
                                            << true;
    // Everything below is refused: the version and the cipher stay as they were.
    QTest::newRow("no digits") << QByteArray("NES_PCB02_FW") << whole << false << 403 << false << 403 << false;
    QTest::newRow("blank before the digits")
        << QByteArray("NES_PCB02_FW 402") << whole << false << 403 << false << 403 << false;
    // In refused rows, version_before differs from 0 so the test sees it kept, not reset.
    QTest::newRow("SFC label") << QByteArray("SFC_PCB02_FW400") << whole << false << 402 << false << 402 << false;
    QTest::newRow("12th character differs")
        << QByteArray("NES_PCB02_FV402") << whole << false << 403 << false << 403 << false;
    QTest::newRow("lower case") << QByteArray("nes_pcb02_fw402") << whole << false << 0 << false << 0 << false;
    QTest::newRow("label cut short") << QByteArray("NES_PCB02_F") << whole << false << 403 << false << 403 << false;
    QTest::newRow("no block") << QByteArray("NES_PCB02_FW402") << 8192 << false << 403 << false << 403 << false;
    // The label without the key behind it would key the cipher with zeros.
    QTest::newRow("block cut before the key")
        << QByteArray("NES_PCB02_FW402") << 8192 + 600 << false << 403 << false << 403 << false;
    QTest::newRow("block cut to 100 bytes")
        << QByteArray("NES_PCB02_FW402") << 8192 + 100 << false << 0 << false << 0 << false;
    QTest::newRow("command not written")
        << QByteArray("NES_PCB02_FW402") << whole << true << 403 << false << 403 << false;
}

void TestNesCommandSet::device_info()
{
    QFETCH(QByteArray, label);
    QFETCH(int, info_file_size);
    QFETCH(bool, unplugged);
    QFETCH(int, version_before);
    QFETCH(bool, accepted);
    QFETCH(int, version);
    QFETCH(bool, keyed);
    reader->set_device_label(label.toStdString());
    reader->set_info_file_size(size_t(info_file_size));
    reader->set_present(!unplugged);
    nes_firmware_version = version_before;

    // Each row expects the 0x01 command and one read of the info block. When the command write
    // fails, no read follows.
    QCOMPARE(nes_read_device_info(), accepted);

    QCOMPARE(nes_firmware_version, version);
    QCOMPARE(trace(), unplugged ? QStringList{"failed 01"} : QStringList({"01", "DRV@8192+1024"}));
    // Only accepted rows below 403 expect block_key. Every other row expects the cipher to still
    // hold test_key from init.
    const BlowfishContext expected = context_keyed_with(keyed ? block_key.data() : test_key);
    QVERIFY(same_context(blowfish_context, expected));
}

void TestNesCommandSet::plain_read_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("ppu");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("wire");

    // Below 403, reads go in 2048-byte pieces, each a 0x04 or 0x07 command and a file read. 5000 =
    // 2048 + 2048 + 904 at 0x8000, 0x8800 and 0x9000. Pieces up to 904 bytes read 1024 bytes of
    // answer, and full pieces read 2048.
    QTest::newRow("402 CPU 5000: 2048, 2048, 904")
        << 402 << false << 0x8000 << 5000
        << QStringList{"04@8000+2048", "DRV@0+2048", "04@8800+2048", "DRV@0+2048", "04@9000+904",
                       "DRV@0+1024"};
    QTest::newRow("402 PPU one byte") << 402 << true << 0x1FFF << 1 << QStringList{"07@1FFF+1", "DRV@0+1024"};
    QTest::newRow("402 PPU one piece")
        << 402 << true << 0x0000 << 2048 << QStringList{"07@0000+2048", "DRV@0+2048"};
    // 0x1F800 is sent as 0xF800, and the second piece wraps to 0x0000.
    QTest::newRow("402 address wraps at 16 bits")
        << 402 << false << 0x1F800 << 4096
        << QStringList{"04@F800+2048", "DRV@0+2048", "04@0000+2048", "DRV@0+2048"};
    // Version 0, before any label is accepted, takes the piece road like 402.
    QTest::newRow("no NES label yet: pieces")
        << 0 << false << 0xE000 << 16 << QStringList{"04@E000+16", "DRV@0+1024"};
    QTest::newRow("402 nothing asked") << 402 << false << 0x8000 << 0 << QStringList();
    // From 403 on, plain reads take one DUMP.ROM read of the whole length at offset equal to the
    // 16-bit address.
    QTest::newRow("403 CPU from DUMP.ROM") << 403 << false << 0xE000 << 8192 << QStringList{"ROM@E000+8192"};
    QTest::newRow("403 CPU 5000 in one read")
        << 403 << false << 0x8000 << 5000 << QStringList{"ROM@8000+5000"};
    // The PPU address 0x12000 is cut to 0x2000.
    QTest::newRow("403 PPU at the low 16 bits")
        << 403 << true << 0x12000 << 1024 << QStringList{"ROM@2000+1024"};
    QTest::newRow("403 nothing asked") << 403 << true << 0x0000 << 0 << QStringList();
}

void TestNesCommandSet::plain_read()
{
    QFETCH(int, version);
    QFETCH(bool, ppu);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(QStringList, wire);
    nes_firmware_version = version;
    // One byte longer than asked and filled with 0xEE. The last byte staying 0xEE shows the read
    // did not run past its length.
    std::vector<uchar> buffer(size_t(length) + 1, 0xEE);

    const int got =
        ppu ? nes_ppu_read(address, buffer.data(), length) : nes_cpu_read(address, buffer.data(), length);

    QCOMPARE(got, length);
    QCOMPARE(trace(), wire);
    for (int i = 0; i < length; ++i) {
        const uint32_t at = uint32_t(address + i) & 0xFFFF;
        // From 403 the bytes come from DUMP.ROM through space_byte. Below 403 they come from the
        // space of the command used.
        const uint8_t expected = version >= 403 ? space_byte(at) : ppu ? ppu_byte(at) : cpu_byte(at);
        QCOMPARE(buffer[size_t(i)], expected);
    }
    QCOMPARE(buffer[size_t(length)], uchar(0xEE));
}

void TestNesCommandSet::reads_report_what_they_delivered_data()
{
    // Every case asks 5000 bytes at 0x8000.
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("call");   // cpu, ppu, list (0x13 with one entry), synced (phi2 on)
    QTest::addColumn<QString>("fault");  // "limit <n>" bytes per file read, "no answer",
                                         // "write <i> fails", "unplugged"
    QTest::addColumn<int>("delivered");
    QTest::addColumn<QStringList>("wire");

    const QString one = list_text(0, 1);
    // Each file read gives at most 1000 bytes. The first piece comes back short, so the read stops
    // there and returns 1000 without a second command.
    QTest::newRow("402 short answer ends the read")
        << 402 << "cpu" << "limit 1000" << 1000 << QStringList{"04@8000+2048", "DRV@0+2048"};
    QTest::newRow("402 no answer")
        << 402 << "ppu" << "no answer" << 0 << QStringList{"07@8000+2048", "DRV@0+2048"};
    // The first command write is index 0. The second piece's command fails, so only the first 2048
    // bytes count and no file read follows the failure.
    QTest::newRow("402 second command not written")
        << 402 << "cpu" << "write 1 fails" << 2048
        << QStringList{"04@8000+2048", "DRV@0+2048", "failed 04@8800+2048"};
    QTest::newRow("403 short DUMP.ROM read")
        << 403 << "cpu" << "limit 3000" << 3000 << QStringList{"ROM@8000+5000"};
    // The DUMP.ROM read is still logged but delivers nothing, so the result is 0.
    QTest::newRow("403 unplugged") << 403 << "ppu" << "unplugged" << 0 << QStringList{"ROM@8000+5000"};
    QTest::newRow("0x13 short answer")
        << 403 << "list" << "limit 1000" << 1000 << QStringList{"13[1]@8000+2048" + one, "DRV@0+2048"};
    // Pieces 1 and 2 give 4096 bytes, and the third write fails. Each piece repeats the one-entry
    // list.
    QTest::newRow("0x13 third piece not written")
        << 403 << "list" << "write 2 fails" << 4096
        << QStringList{"13[1]@8000+2048" + one, "DRV@0+2048", "13[1]@8800+2048" + one, "DRV@0+2048",
                       "failed 13[1]@9000+904" + one};
    // Even at 402 a write list goes out as 0x13.
    QTest::newRow("0x13 list not written") << 402 << "list" << "unplugged" << 0
                                           << QStringList{"failed 13[1]@8000+2048" + one};
    // With phi2 sync on, a 403 synced read goes through 0x13 with no entries. At 402 it stays a
    // plain 0x04 read.
    QTest::newRow("403 synced short answer")
        << 403 << "synced" << "limit 100" << 100 << QStringList{"13[0]@8000+2048", "DRV@0+2048"};
    QTest::newRow("402 synced short answer")
        << 402 << "synced" << "limit 100" << 100 << QStringList{"04@8000+2048", "DRV@0+2048"};
}

void TestNesCommandSet::reads_report_what_they_delivered()
{
    QFETCH(int, version);
    QFETCH(QString, call);
    QFETCH(QString, fault);
    QFETCH(int, delivered);
    QFETCH(QStringList, wire);
    const int length = 5000;
    nes_firmware_version = version;
    // The second word of the fault, e.g. "1000" from "limit 1000" or "1" from "write 1 fails".
    const QString number = fault.section(' ', 1, 1);
    std::unique_ptr<FailingCommandWrites> failing;
    if (fault.startsWith("limit"))
        reader->set_read_limit(size_t(number.toInt()));
    else if (fault == "no answer")
        reader->set_answer_mode(sim::AnswerMode::None);
    else if (fault == "unplugged")
        reader->set_present(false);
    else if (fault.startsWith("write"))
        failing = std::make_unique<FailingCommandWrites>(*reader, std::set<int>{number.toInt()});
    if (failing)
        set_drive_backend(failing.get());
    std::vector<uchar> buffer(length, 0xEE);
    const quint16 address = entry_address(0);
    const quint8 value = entry_value(0);

    int got = -1;
    if (call == "cpu") {
        got = nes_cpu_read(0x8000, buffer.data(), length);
    } else if (call == "ppu") {
        got = nes_ppu_read(0x8000, buffer.data(), length);
    } else if (call == "list") {
        got = nes_write_list_then_read(0x8000, buffer.data(), length, &address, &value, 1);
    } else {
        set_phi2_sync(1);
        got = nes_cpu_read_synced(0x8000, buffer.data(), length);
    }
    // Restores the reader before `failing` goes out of scope at the end of the test.
    set_drive_backend(reader.get());

    QCOMPARE(got, delivered);
    QCOMPARE(trace(), wire);
    // Every delivered byte is a CPU-space byte. Address 0x8000 upward maps to cpu_byte in both the
    // piece answers and DUMP.ROM, and the PPU rows deliver nothing.
    for (int i = 0; i < delivered; ++i)
        QCOMPARE(buffer[size_t(i)], cpu_byte(uint32_t(0x8000 + i)));
    // Bytes past the delivered count stay 0xEE, so a read never leaves partial data beyond what it
    // reports.
    QVERIFY(std::all_of(buffer.begin() + delivered, buffer.end(), [](uchar b) { return b == 0xEE; }));
}

void TestNesCommandSet::bulk_write_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("blocks");  // the one write of CMD.CMD
    QTest::addColumn<bool>("enciphered");

    // 1000 bytes split into 498 + 498 + 4, at 0x8000, 0x8000 + 498 = 0x81F2 and 0x83E4.
    QTest::newRow("PRG 402 1000: 498, 498, 4, enciphered")
        << 0x09 << 402 << 0x8000 << 1000 << "09@8000+498 09@81F2+498 09@83E4+4" << true;
    QTest::newRow("PRG 403 1000: plain")
        << 0x09 << 403 << 0x8000 << 1000 << "09@8000+498 09@81F2+498 09@83E4+4" << false;
    // 3 bytes below 403 still fill an 8-byte cipher group, and block_text keeps bytes 12 to 19.
    QTest::newRow("PRG 402 3: zeros enciphered too") << 0x09 << 402 << 0xC000 << 3 << "09@C000+3" << true;
    QTest::newRow("CHR 402 499: 498, 1") << 0x0A << 402 << 0x0000 << 499 << "0A@0000+498 0A@01F2+1" << true;
    QTest::newRow("CHR 403 498: one block") << 0x0A << 403 << 0x0000 << 498 << "0A@0000+498" << false;
    QTest::newRow("CHR 402 8") << 0x0A << 402 << 0x1FF8 << 8 << "0A@1FF8+8" << true;
    QTest::newRow("CPU 402 1000: never enciphered")
        << 0x05 << 402 << 0x6000 << 1000 << "05@6000+498 05@61F2+498 05@63E4+4" << false;
    // 0xFF00 + 498 = 0x100F2 wraps to 0x00F2. The single byte there is data[498] = 498 * 3 + 1 =
    // 1495, whose low byte is 0xD7.
    QTest::newRow("CPU 403 499, address wraps at 16 bits")
        << 0x05 << 403 << 0xFF00 << 499 << "05@FF00+498 05@00F2+1=D7" << false;
    // A zero length still reports success but writes nothing to CMD.CMD.
    QTest::newRow("PRG 402 nothing: no write") << 0x09 << 402 << 0x8000 << 0 << QString() << false;
}

void TestNesCommandSet::bulk_write()
{
    QFETCH(int, command);
    QFETCH(int, version);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(QString, blocks);
    QFETCH(bool, enciphered);
    nes_firmware_version = version;
    // One byte longer than the length, so a block that carried data past the end would not match
    // the expected zero padding.
    std::vector<uchar> data(size_t(length) + 1);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uchar(i * 3 + 1);

    bool written = false;
    if (command == 0x05)
        written = nes_cpu_write_block(address, data.data(), length);
    else if (command == 0x09)
        written = nes_write_prg_block(address, data.data(), length);
    else
        written = nes_write_chr_block(address, data.data(), length);

    QVERIFY(written);
    QCOMPARE(trace(), blocks.isEmpty() ? QStringList() : QStringList{blocks});
    const auto sent = last_write_blocks(reader->log());
    for (size_t k = 0; k < sent.size(); ++k) {
        std::array<uchar, 498> payload{};
        // Rebuilds each block's payload: up to 498 data bytes, zero-padded, passed through the
        // same cipher call when enciphered. It must equal bytes 12 to 509 as sent.
        const size_t n = std::min<size_t>(498, size_t(length) - 498 * k);
        std::copy_n(data.begin() + long(498 * k), n, payload.begin());
        if (enciphered)
            blowfish_encrypt_buffer(payload.data(), 8);
        QVERIFY(std::equal(payload.begin(), payload.end(), sent[k].begin() + 12));
    }
}

void TestNesCommandSet::queued_writes_go_ahead_of_every_command_data()
{
    // Two CPU writes wait under phi2 sync (entries 0 and 1), then one call. Write lists carry their
    // own entries from 2 on; plain reads ask 16 bytes at CPU 0xC000 or PPU 0x1000.
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("waiting_lost"); // the first block of the waiting writes is not written
    QTest::addColumn<QStringList>("wire");

    // At 403 the two waiting entries go out as one write-only 0x13 block at address 0 and length
    // 1. At 402 they go out as two single 0x05 writes.
    const QString waiting = "13[2]@0000+1" + list_text(0, 2);
    const QStringList singles{"05@8000+1=40", "05@8001+1=41"};
    const QStringList answer{"DRV@0+1024"};
    QTest::newRow("CPU block 403") << "cpu block" << 403 << false << QStringList{waiting, "05@6000+4"};
    QTest::newRow("CPU block 402") << "cpu block" << 402 << false << singles + QStringList{"05@6000+4"};
    QTest::newRow("PRG block 403") << "prg block" << 403 << false << QStringList{waiting, "09@6000+4"};
    QTest::newRow("CHR block 402") << "chr block" << 402 << false << singles + QStringList{"0A@6000+4"};
    QTest::newRow("flash configure 403") << "configure" << 403 << false
                                         << QStringList{waiting, "0B D555,2AAA,0555,02AA"};
    QTest::newRow("flash configure 402") << "configure" << 402 << false
                                         << singles + QStringList{"0B D555,2AAA,0555,02AA"};
    QTest::newRow("mirroring 403") << "mirroring" << 403 << false << QStringList{waiting, "12"} + answer;
    QTest::newRow("mirroring 402") << "mirroring" << 402 << false << singles + QStringList{"12"} + answer;
    // From 403 on the waiting writes head the list: one transaction, as a synced read would make it.
    QTest::newRow("write list 403") << "list" << 403 << false
                                    << QStringList{"13[3]@8000+16" + list_text(0, 3)} + answer;
    QTest::newRow("write list 402") << "list" << 402 << false
                                    << singles + QStringList{"13[1]@8000+16" + list_text(2, 1)} + answer;
    QTest::newRow("write list without read 403") << "list, no read" << 403 << false
                                                 << QStringList{"13[3]@0000+1" + list_text(0, 3)};
    // 2 waiting plus 130 own makes 132 entries. Entries 0 to 123 go in a write-only block, and 124
    // to 131 ride with the read.
    QTest::newRow("write list of 130, 403: 124 ahead, 8 with the read")
        << "list of 130" << 403 << false
        << QStringList{"13[124]@0000+1" + list_text(0, 124), "13[8]@8000+16" + list_text(124, 8)} + answer;
    // The 403 plain read asks 16 bytes but shows as one 1024-byte DUMP.ROM read.
    QTest::newRow("plain CPU read 403") << "cpu read" << 403 << false << QStringList{waiting, "ROM@C000+1024"};
    QTest::newRow("plain PPU read 402") << "ppu read" << 402 << false
                                        << singles + QStringList{"07@1000+16"} + answer;
    // The end of a script run: phi2 sync or not, nothing stays queued for a later one.
    QTest::newRow("end of the run 403") << "end" << 403 << false << QStringList{waiting};
    QTest::newRow("end of the run 402") << "end" << 402 << false << singles;
    // Writes that never reached the board: nothing that relies on them is sent.
    QTest::newRow("flash configure, waiting writes lost") << "configure" << 403 << true
                                                          << QStringList{"failed " + waiting};
    QTest::newRow("mirroring, waiting writes lost") << "mirroring" << 402 << true
                                                    << QStringList{"failed " + singles[0]};
    QTest::newRow("write list, waiting writes lost") << "list" << 402 << true
                                                     << QStringList{"failed " + singles[0]};
    QTest::newRow("plain read, waiting writes lost") << "cpu read" << 403 << true
                                                     << QStringList{"failed " + waiting};
    QTest::newRow("end of the run, writes lost") << "end" << 403 << true << QStringList{"failed " + waiting};
}

// With phi2 sync on (left on from a dump, say) register writes wait in the queue; the commands
// behind them must not overtake them.
void TestNesCommandSet::queued_writes_go_ahead_of_every_command()
{
    QFETCH(QString, call);
    QFETCH(int, version);
    QFETCH(bool, waiting_lost);
    QFETCH(QStringList, wire);
    nes_firmware_version = version;
    set_phi2_sync(1);
    queue_write(NesWriteKind::Cpu, entry_address(0), entry_value(0));
    queue_write(NesWriteKind::Cpu, entry_address(1), entry_value(1));
    // With phi2 sync on, the flush succeeds but leaves both entries queued.
    QVERIFY(flush_cpu_writes());
    QCOMPARE(pending_write_count(), 2);
    // Built for every row but installed only where the waiting writes must be lost.
    FailingCommandWrites failing(*reader, {0});
    if (waiting_lost)
        set_drive_backend(&failing);
    const uchar data[4] = {1, 2, 3, 4};
    // The call's own list entries are numbered from 2, after the two waiting ones.
    const int own = call == "list of 130" ? 130 : 1;
    std::vector<quint16> addresses;
    std::vector<quint8> values;
    for (int i = 2; i < 2 + own; ++i) {
        addresses.push_back(entry_address(i));
        values.push_back(entry_value(i));
    }
    uchar buffer[16];

    bool done = false;
    if (call == "cpu block")
        done = nes_cpu_write_block(0x6000, data, 4);
    else if (call == "prg block")
        done = nes_write_prg_block(0x6000, data, 4);
    else if (call == "chr block")
        done = nes_write_chr_block(0x6000, data, 4);
    else if (call == "configure")
        done = nes_flash_configure(0xD555, 0x2AAA, 0x0555, 0x02AA);
    else if (call == "mirroring")
        done = nes_read_mirroring() == model->mirroring;
    else if (call.startsWith("list"))
        done = nes_write_list_then_read(0x8000, buffer, call == "list, no read" ? 0 : 16, addresses.data(),
                                        values.data(), own)
               == (call == "list, no read" ? 0 : 16);
    else if (call == "cpu read")
        done = nes_cpu_read(0xC000, buffer, 16) == 16;
    else if (call == "ppu read")
        done = nes_ppu_read(0x1000, buffer, 16) == 16;
    else if (call == "end")
        done = flush_all_writes();
    set_drive_backend(reader.get());

    QCOMPARE(done, !waiting_lost);
    QCOMPARE(trace(), wire);
    // Whether sent or lost, the queue ends empty and phi2 sync stays on.
    QCOMPARE(pending_write_count(), 0);
    QVERIFY(phi2_sync_enabled());
}

void TestNesCommandSet::flash_configure()
{
    for (int version : {402, 403}) {
        reader->clear_log();
        nes_firmware_version = version;
        // Addresses above 16 bits lose their high bits: 0x1D555 goes out as D555 and 0x10555 as
        // 0555.
        QVERIFY(nes_flash_configure(0x1D555, 0x2AAA, 0x10555, 0x02AA));
        QCOMPARE(trace(), QStringList{"0B D555,2AAA,0555,02AA"});
        const auto block = last_write_blocks(reader->log()).at(0);
        // Each value is a little-endian 16-bit word at 12, 16, 20 and 24 with two zero bytes
        // between. The bytes are the same for 402 and 403, so 0x0B is never enciphered.
        const uint8_t values[] = {0x55, 0xD5, 0, 0, 0xAA, 0x2A, 0, 0, 0x55, 0x05, 0, 0, 0xAA, 0x02};
        QVERIFY(std::equal(std::begin(values), std::end(values), block.begin() + 12));
    }
}

void TestNesCommandSet::mirroring_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("fault");  // "", "no answer", "unplugged"
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("wire");

    const QStringList asked{"12", "DRV@0+1024"};
    QTest::newRow("402 vertical") << 402 << 0x0A << "" << 0x0A << asked;
    QTest::newRow("403 horizontal") << 403 << 0x0B << "" << 0x0B << asked;
    // The whole answer byte is returned; the high nibble is not masked off.
    QTest::newRow("403 high nibble kept") << 403 << 0xFA << "" << 0xFA << asked;
    // The block's 0x5A marker would read as vertical mirroring.
    QTest::newRow("402 no answer") << 402 << 0x0A << "no answer" << -1 << asked;
    // The command write fails, so no answer file is read.
    QTest::newRow("403 command not written: nothing read") << 403 << 0x0A << "unplugged" << -1
                                                           << QStringList{"failed 12"};
}

void TestNesCommandSet::mirroring()
{
    QFETCH(int, version);
    QFETCH(int, answer);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QStringList, wire);
    nes_firmware_version = version;
    model->mirroring = uint8_t(answer);
    if (fault == "no answer")
        reader->set_answer_mode(sim::AnswerMode::None);
    if (fault == "unplugged")
        reader->set_present(false);

    QCOMPARE(nes_read_mirroring(), result);
    QCOMPARE(trace(), wire);
}

void TestNesCommandSet::write_list_then_read_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("wire");

    const QString two = list_text(0, 2);
    // Each 2048-byte piece repeats both entries, so they are written again before every piece.
    QTest::newRow("two entries, 5000 bytes: every piece carries the list")
        << 2 << 0x8000 << 5000
        << QStringList{"13[2]@8000+2048" + two, "DRV@0+2048", "13[2]@8800+2048" + two, "DRV@0+2048",
                       "13[2]@9000+904" + two, "DRV@0+1024"};
    // Length 0 sends one write-only block at address 0 and length 1, and reads nothing.
    QTest::newRow("length 0: write only, nothing read")
        << 2 << 0x8000 << 0 << QStringList{"13[2]@0000+1" + two};
    QTest::newRow("no entries, PPU address")
        << 0 << 0x1000 << 16 << QStringList{"13[0]@1000+16", "DRV@0+1024"};
    QTest::newRow("124 entries fill one block")
        << 124 << 0xE000 << 1 << QStringList{"13[124]@E000+1" + list_text(0, 124), "DRV@0+1024"};
    // 130 entries: the first 124 go in a write-only block, and the last 6 carry the read's address
    // and length.
    QTest::newRow("130 entries: 124 ahead, 6 with the read")
        << 130 << 0xE000 << 100
        << QStringList{"13[124]@0000+1" + list_text(0, 124), "13[6]@E000+100" + list_text(124, 6),
                       "DRV@0+1024"};
    QTest::newRow("130 entries, length 0: two write-only blocks")
        << 130 << 0xE000 << 0
        << QStringList{"13[124]@0000+1" + list_text(0, 124), "13[6]@0000+1" + list_text(124, 6)};
    // 250 = 124 + 124 + 2. Two write-only blocks go ahead, and 2 entries ride with the read.
    QTest::newRow("250 entries: two blocks ahead")
        << 250 << 0x6000 << 16
        << QStringList{"13[124]@0000+1" + list_text(0, 124), "13[124]@0000+1" + list_text(124, 124),
                       "13[2]@6000+16" + list_text(248, 2), "DRV@0+1024"};
}

void TestNesCommandSet::write_list_then_read()
{
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(QStringList, wire);
    std::vector<quint16> addresses;
    std::vector<quint8> values;
    for (int i = 0; i < count; ++i) {
        addresses.push_back(entry_address(i));
        values.push_back(entry_value(i));
    }
    // One extra byte of 0xEE checks that the read stops at its length.
    std::vector<uchar> buffer(size_t(length) + 1, 0xEE);

    // The same wire is expected at 402 and 403, so write lists do not depend on the firmware
    // version.
    for (int version : {402, 403}) {
        reader->clear_log();
        nes_firmware_version = version;
        const int got =
            nes_write_list_then_read(address, buffer.data(), length, addresses.data(), values.data(), count);
        QCOMPARE(got, length);
        QCOMPARE(trace(), wire);
        for (int i = 0; i < length; ++i)
            QCOMPARE(buffer[size_t(i)], space_byte(uint32_t(address + i) & 0xFFFF));
        QCOMPARE(buffer[size_t(length)], uchar(0xEE));
    }
}

void TestNesCommandSet::queue_sends_data()
{
    // Steps: cAAAA=VV, fAAAA=VV, pAAAA=VV queue a CPU, flash or PPU entry; F, FF, FP flush CPU,
    // flash or PPU writes; R and RP read 16 bytes synced at CPU 0xC000 or PPU 0x1000.
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("phi2");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<int>("left");

    QTest::newRow("403 off: a flush sends one 0x13 block")
        << 403 << false << "c8000=01 c8001=02 F" << QStringList{"13[2]@0000+1 {8000=01,8001=02}"} << 0;
    QTest::newRow("402 off: a flush sends single 0x05 blocks")
        << 402 << false << "c8000=01 c8001=02 F" << QStringList{"05@8000+1=01", "05@8001+1=02"} << 0;
    // With phi2 sync on, a CPU flush sends nothing and the entry stays for the next synced read.
    QTest::newRow("403 on: a flush leaves them waiting") << 403 << true << "c8000=01 F" << QStringList() << 1;
    QTest::newRow("403 on: the synced read carries the queue")
        << 403 << true << "c8000=01 F c8001=02 F R"
        << QStringList{"13[2]@C000+16 {8000=01,8001=02}", "DRV@0+1024"} << 0;
    QTest::newRow("402 on: singles, then the piece read")
        << 402 << true << "c8000=01 F R" << QStringList{"05@8000+1=01", "04@C000+16", "DRV@0+1024"} << 0;
    QTest::newRow("403 on: an empty queue still reads through 0x13")
        << 403 << true << "R" << QStringList{"13[0]@C000+16", "DRV@0+1024"} << 0;
    QTest::newRow("403 on: the PPU read carries the PPU address")
        << 403 << true << "c8000=01 RP" << QStringList{"13[1]@1000+16 {8000=01}", "DRV@0+1024"} << 0;
    QTest::newRow("402 on: PPU piece read after the singles")
        << 402 << true << "c8000=01 RP" << QStringList{"05@8000+1=01", "07@1000+16", "DRV@0+1024"} << 0;
    QTest::newRow("403 off: synced reads are plain") << 403 << false << "R RP"
                                                     << QStringList{"ROM@C000+1024", "ROM@1000+1024"} << 0;
    QTest::newRow("402 off: synced read is plain")
        << 402 << false << "R" << QStringList{"04@C000+16", "DRV@0+1024"}
                                                   << 0;
    QTest::newRow("flash flush: single 0x06 blocks")
        << 403 << false << "fD555=AA fAAAA=55 FF" << QStringList{"06@D555+1=AA", "06@AAAA+1=55"} << 0;
    QTest::newRow("PPU flush: single 0x08 blocks, phi2 or not")
        << 402 << true << "p0555=AA p02AA=55 FP" << QStringList{"08@0555+1=AA", "08@02AA+1=55"} << 0;
    // Flushing flash writes first sends the waiting CPU entries, as 0x13 at 403, then the 0x06
    // write.
    QTest::newRow("403 on: a flash flush sends waiting CPU writes as CPU writes")
        << 403 << true << "c8000=01 F fD555=AA FF"
        << QStringList{"13[1]@0000+1 {8000=01}", "06@D555+1=AA"} << 0;
    QTest::newRow("402 on: the same as single blocks")
        << 402 << true << "c8000=01 F fD555=AA FF" << QStringList{"05@8000+1=01", "06@D555+1=AA"} << 0;
    // Queue order is kept across kinds. Each run of CPU entries becomes its own 0x13 block around
    // the PPU 0x08 write.
    QTest::newRow("403 on: a PPU flush keeps kinds and order")
        << 403 << true << "c8000=01 c8001=02 F p0000=12 c8002=03 FP"
        << QStringList{"13[2]@0000+1 {8000=01,8001=02}", "08@0000+1=12", "13[1]@0000+1 {8002=03}"} << 0;
    // Only the last run of CPU entries rides with the read. Earlier runs and other kinds go ahead
    // as their own writes.
    QTest::newRow("403 on: entries of other kinds go ahead of the read")
        << 403 << true << "c8000=01 f5555=AA c8001=02 R"
        << QStringList{"13[1]@0000+1 {8000=01}", "06@5555+1=AA", "13[1]@C000+16 {8001=02}", "DRV@0+1024"}
        << 0;
    QTest::newRow("402 on: leftovers by kind, then the read")
        << 402 << true << "p0000=12 c8000=01 R"
        << QStringList{"08@0000+1=12", "05@8000+1=01", "04@C000+16", "DRV@0+1024"} << 0;
    // With phi2 off, a synced read at 403 is a plain DUMP.ROM read, but leftover entries still go
    // first.
    QTest::newRow("403 off: a synced read sends leftovers first")
        << 403 << false << "fD555=AA R" << QStringList{"06@D555+1=AA", "ROM@C000+1024"} << 0;
    QTest::newRow("nothing queued: flushes send nothing") << 403 << false << "F FF FP" << QStringList() << 0;
}

void TestNesCommandSet::queue_sends()
{
    QFETCH(int, version);
    QFETCH(bool, phi2);
    QFETCH(QString, steps);
    QFETCH(QStringList, wire);
    QFETCH(int, left);
    nes_firmware_version = version;
    // Any non-zero value enables phi2 sync; the next line checks that 7 counts as on.
    set_phi2_sync(phi2 ? 7 : 0);
    QCOMPARE(phi2_sync_enabled(), phi2);
    uchar buffer[16];

    for (const QString &step : steps.split(' ')) {
        if (step == "F") {
            QVERIFY(flush_cpu_writes());
        } else if (step == "FF") {
            QVERIFY(flush_cpu_flash_writes());
        } else if (step == "FP") {
            QVERIFY(flush_ppu_writes());
        } else if (step == "R") {
            QCOMPARE(nes_cpu_read_synced(0xC000, buffer, 16), 16);
        } else if (step == "RP") {
            QCOMPARE(nes_ppu_read_synced(0x1000, buffer, 16), 16);
        } else {
            const NesWriteKind kind = step[0] == 'c' ? NesWriteKind::Cpu
                                      : step[0] == 'f' ? NesWriteKind::CpuFlash
                                                       : NesWriteKind::Ppu;
            // For "c8000=01", mid(1, 4) is "8000" and mid(6, 2) is "01", both parsed as hex.
            queue_write(kind, step.mid(1, 4).toInt(nullptr, 16), step.mid(6, 2).toInt(nullptr, 16));
        }
    }

    QCOMPARE(trace(), wire);
    QCOMPARE(pending_write_count(), left);
}

void TestNesCommandSet::full_queue_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("phi2");

    QTest::newRow("403 phi2 off") << 403 << false;
    QTest::newRow("403 phi2 on") << 403 << true;
    QTest::newRow("402 phi2 off") << 402 << false;
    QTest::newRow("402 phi2 on") << 402 << true;
}

// The 125th entry sends the first 124 whatever phi2 sync says; the flush then sends the last one
// unless phi2 sync holds it for the next read.
void TestNesCommandSet::full_queue()
{
    QFETCH(int, version);
    QFETCH(bool, phi2);
    nes_firmware_version = version;
    set_phi2_sync(phi2);
    auto singles = [](int first, int count) {
        QStringList lines;
        for (int i = first; i < first + count; ++i)
            lines << "05@" + hex4(entry_address(i)) + "+1=" + hex2(entry_value(i));
        return lines;
    };

    // 124 entries fill the queue without sending anything.
    for (int i = 0; i < 124; ++i)
        queue_write(NesWriteKind::Cpu, entry_address(i), entry_value(i));
    QCOMPARE(trace(), QStringList());
    QCOMPARE(pending_write_count(), 124);

    // The 125th entry sends the first 124 before it is queued: one 0x13 block at 403, or 124
    // singles at 402. One entry is left.
    queue_write(NesWriteKind::Cpu, entry_address(124), entry_value(124));
    const QStringList first =
        version >= 403 ? QStringList{"13[124]@0000+1" + list_text(0, 124)} : singles(0, 124);
    QCOMPARE(trace(), first);
    QCOMPARE(pending_write_count(), 1);

    QVERIFY(flush_cpu_writes());
    QStringList last;
    // With phi2 off the flush sends the last entry. With phi2 on it stays queued.
    if (!phi2)
        last = version >= 403 ? QStringList{"13[1]@0000+1" + list_text(124, 1)} : singles(124, 1);
    QCOMPARE(trace(), first + last);
    QCOMPARE(pending_write_count(), phi2 ? 1 : 0);
}

// queue_write returns nothing: when its send of a full queue fails, the next flush or synced read
// reports it, so a script run cannot go on as if its bank writes had arrived.
void TestNesCommandSet::failed_queue_sends_are_reported()
{
    for (bool phi2 : {false, true}) {
        // Resets per pass, so the queue and any failure from the previous pass do not carry over.
        reset_nes_command_state();
        nes_firmware_version = 403;
        set_phi2_sync(phi2);
        for (int i = 0; i < 124; ++i)
            queue_write(NesWriteKind::Cpu, entry_address(i), entry_value(i));
        // Fails command write 0 after installation, which is the send of the full queue.
        FailingCommandWrites backend(*reader, {0});
        set_drive_backend(&backend);
        reader->clear_log();

        queue_write(NesWriteKind::Cpu, entry_address(124), entry_value(124));
        QCOMPARE(pending_write_count(), 1);
        uchar buffer[16];
        if (phi2)
            QCOMPARE(nes_cpu_read_synced(0xC000, buffer, 16), 0);  // nothing read from a board in doubt
        else
            QVERIFY(!flush_cpu_writes());
        QCOMPARE(pending_write_count(), 0);
        QStringList wire{"failed 13[124]@0000+1" + list_text(0, 124)};
        if (!phi2)
            wire << "13[1]@0000+1" + list_text(124, 1);
        QCOMPARE(trace(), wire);

        // Reported once.
        reader->clear_log();
        // A second flush and a synced read both succeed, so the failure is reported once only.
        QVERIFY(flush_cpu_writes());
        QCOMPARE(nes_cpu_read_synced(0xC000, buffer, 16), 16);
        set_drive_backend(reader.get());
    }
}

// What an operation finds left of an earlier one is dropped, not sent: it was meant for the board
// of that operation.
void TestNesCommandSet::clearing_the_queue_sends_nothing_and_forgets_a_failure()
{
    nes_firmware_version = 403;
    set_phi2_sync(1);
    for (int i = 0; i < 124; ++i)
        queue_write(NesWriteKind::Cpu, entry_address(i), entry_value(i));
    {
        FailingCommandWrites backend(*reader, {0});
        set_drive_backend(&backend);
        // The send of the full queue fails here. The reader is reinstalled before the backend
        // leaves its scope.
        queue_write(NesWriteKind::Cpu, entry_address(124), entry_value(124)); // the full queue's send fails
        set_drive_backend(reader.get());
    }
    QCOMPARE(pending_write_count(), 1);
    reader->clear_log();

    // Drops the one queued entry together with the recorded failure from the failed send.
    clear_nes_write_queue();

    QCOMPARE(pending_write_count(), 0);
    QVERIFY(flush_all_writes()); // no failure left to report
    QCOMPARE(trace(), QStringList());
    QVERIFY(phi2_sync_enabled());
}

// A write that did not arrive ends the operation: nothing that relies on it follows.
void TestNesCommandSet::failed_writes_send_nothing_behind_them()
{
    nes_firmware_version = 402;
    set_phi2_sync(1);
    queue_write(NesWriteKind::Cpu, 0x8000, 0x01);
    queue_write(NesWriteKind::Cpu, 0xA001, 0x80);
    const uchar data[4] = {1, 2, 3, 4};
    {
        // Index 1 is the second single. The PRG block behind it is never sent, and the queue still
        // ends empty.
        FailingCommandWrites backend(*reader, {1});  // the second bank write
        set_drive_backend(&backend);
        QVERIFY(!nes_write_prg_block(0x8000, data, 4));
        set_drive_backend(reader.get());
    }
    QCOMPARE(trace(), QStringList({"05@8000+1=01", "failed 05@A001+1=80"}));
    QCOMPARE(pending_write_count(), 0);

    // With the reader absent every command write fails, and each call reports failure without
    // sending anything behind its first block.
    reader->set_present(false);
    reader->clear_log();
    const quint16 address = 0x8000;
    const quint8 value = 1;
    // A write-only list returns -1 on failure, which is distinct from the 0 it returns when it
    // succeeds with nothing to read.
    QCOMPARE(nes_write_list_then_read(0, nullptr, 0, &address, &value, 1), -1);
    QVERIFY(!nes_flash_configure(0xD555, 0xAAAA, 0x0555, 0x02AA));
    QVERIFY(!nes_cpu_write_block(0x6000, data, 4));
    // A PPU entry queued while the reader is absent fails at the flush, and the queue is emptied
    // anyway.
    queue_write(NesWriteKind::Ppu, 0x0000, 0x12);
    QVERIFY(!flush_ppu_writes());
    QCOMPARE(pending_write_count(), 0);
    QCOMPARE(trace(), QStringList({"failed 13[1]@0000+1 {8000=01}", "failed 0B D555,AAAA,0555,02AA",
                                   "failed 05@6000+4", "failed 08@0000+1=12"}));
}

QTEST_APPLESS_MAIN(TestNesCommandSet)
#include "tst_nes_command_set.moc"
