// The SFC command blocks on the wire and the reads behind them, against the simulated reader.

#include "device/device_open.h"
#include "device/device_state.h"
#include "device/sfc_command_set.h"
#include "platform/drive_backend.h"
#include "tests/sim/sim_reader.h"
#include "tests/sim/snes/snes_cartridge_model.h"

#include <QtTest>

#include <memory>
#include <numeric>

namespace {

// Exercises the SFC command functions against a simulated reader holding a HiRom cartridge with a
// 1 MiB image and 32 KiB of RAM. init opens the device, pins the shared global
// sfc_firmware_version at 400 and clears the reader's log, so each test sees only its own traffic.
// Tests check the command blocks the reader recorded, the file reads in its log and the bytes
// delivered against the cartridge's own contents. cleanup tears the simulation down and puts the
// global version back to 0. counting_image mixes bits 0–7, 8–15 and 16–23 of the index, so the
// byte pattern does not repeat every 256 bytes.
std::vector<uint8_t> counting_image(size_t size)
{
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = uint8_t(i * 7 + (i >> 8) * 13 + (i >> 16));
    return image;
}

// The reader's drive, except that CMD.CMD cannot be written.
class CommandWritesFail : public DriveBackend {
public:
    explicit CommandWritesFail(sim::Reader &reader) : reader_(reader) {}
    std::vector<DriveEntry> list_drives() override { return reader_.list_drives(); }
    int64_t read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset) override
    {
        return reader_.read_uncached(path, buffer, length, offset);
    }
    // Reads and the drive list pass through to the reader, but every write, whatever its path,
    // reports -1. Command blocks therefore never reach the drive, while any later read still finds
    // data.
    int64_t write_file(const QString &, const uint8_t *, size_t) override { return -1; }

private:
    // Held by reference, so the reader must outlive this backend.
    sim::Reader &reader_;
};

// One logged file read, keeping only the last path section as the file name.
struct FileRead {
    QString file;
    uint64_t offset;
    size_t length;
};

} // namespace

class TestSfcCommandSet : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firmware_version_of_label_data();
    void firmware_version_of_label();
    void device_info_sets_version_data();
    void device_info_sets_version();
    void bulk_read_data();
    void bulk_read();
    void one_byte_read_is_a_piece();
    void reads_not_in_whole_kilobytes_go_in_pieces();
    void byte_read_and_register_write_layout();
    void sram_read_layout();
    void sram_write_in_blocks_of_498();
    void failed_reads_deliver_nothing();
    void short_bulk_read_returns_what_came();
    void failed_command_write_stops_the_read();

private:
    std::vector<sim::CommandBlockRecord> blocks() const { return reader->command_blocks(); }
    std::vector<FileRead> reads() const;

    // The model is built on *cartridge and attached to the reader, so cleanup resets them in
    // dependency order: reader, then model, then cartridge.
    std::unique_ptr<sim::Reader> reader;
    std::unique_ptr<sim::SnesCartridge> cartridge;
    std::unique_ptr<sim::SnesCartridgeModel> model;
};

void TestSfcCommandSet::init()
{
    reader = std::make_unique<sim::Reader>();
    cartridge = std::make_unique<sim::SnesCartridge>(sim::snes_board(sim::SnesBoardType::HiRom),
                                                     counting_image(1 << 20), 32 * 1024);
    model = std::make_unique<sim::SnesCartridgeModel>(*cartridge, 400);
    reader->attach(*model);
    // The device must open before the version is forced, so an open cannot overwrite the 400 the
    // tests rely on.
    QVERIFY(open_device());
    sfc_firmware_version = 400;
    // Drops the traffic from opening, so blocks() and reads() hold only what the test itself
    // causes.
    reader->clear_log();
}

void TestSfcCommandSet::cleanup()
{
    reader.reset();
    model.reset();
    cartridge.reset();
    // The version is a global that outlives the fixture, so it is reset for the next test.
    sfc_firmware_version = 0;
}

std::vector<FileRead> TestSfcCommandSet::reads() const
{
    std::vector<FileRead> out;
    for (const sim::LogEntry &e : reader->log()) {
        if (e.kind == sim::LogEntry::Kind::FileRead)
            out.push_back({e.file.section('/', -1), e.offset, e.length});
    }
    return out;
}

void TestSfcCommandSet::firmware_version_of_label_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<int>("version"); // -1: no SFC firmware

    // In these rows, SFC_ and GEN_ labels give the digits that follow FW. A blank, no digits,
    // another prefix or lower case give no version.
    QTest::newRow("L072 400") << QByteArray("SFC_L072_FW400") << 400;
    QTest::newRow("PCB02 319") << QByteArray("SFC_PCB02_FW319") << 319;
    QTest::newRow("GEN PCB02 500") << QByteArray("GEN_PCB02_FW500") << 500;
    QTest::newRow("digits end at a letter") << QByteArray("SFC_PCB02_FW321b7") << 321;
    QTest::newRow("PCB02 without digits") << QByteArray("SFC_PCB02_FW") << -1;
    QTest::newRow("blank before the digits") << QByteArray("SFC_PCB02_FW 400") << -1;
    QTest::newRow("NES firmware") << QByteArray("NES_PCB02_FW410") << -1;
    QTest::newRow("bootloader") << QByteArray("BOOT_SFC_V2") << -1;
    QTest::newRow("lower case") << QByteArray("sfc_pcb02_fw400") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestSfcCommandSet::firmware_version_of_label()
{
    QFETCH(QByteArray, label);
    QFETCH(int, version);
    // The label sits at the start of a zeroed 256-byte field, so the digits end at the first NUL
    // or letter. For example, "FW321b7" stops at 'b' and gives 321.
    QByteArray field(256, '\0');
    field.replace(0, label.size(), label);
    // A missing version becomes -1, so it compares with the "no SFC firmware" rows.
    QCOMPARE(sfc_firmware_version_of_label(reinterpret_cast<const uchar *>(field.constData()), 256)
                 .value_or(-1),
             version);
}

void TestSfcCommandSet::device_info_sets_version_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");   // false: CMD.CMD takes no write, the block still reads
    QTest::addColumn<int>("block_bytes"); // of the block the read delivers
    QTest::addColumn<int>("version");     // -1: refused, the version left at 0

    QTest::newRow("PCB02 400") << QByteArray("SFC_PCB02_FW400") << true << true << 1024 << 400;
    QTest::newRow("L072 300") << QByteArray("SFC_L072_FW300") << true << true << 1024 << 300;
    QTest::newRow("NES label") << QByteArray("NES_PCB02_FW403") << true << true << 1024 << -1;
    QTest::newRow("bootloader label") << QByteArray("BOOT_SFC_V2_400") << true << true << 1024 << -1;
    // The cut label reads as firmware 4, which would take the old firmware's bank latch.
    QTest::newRow("block cut inside the number")
        << QByteArray("SFC_PCB02_FW400") << true << true << 13 << -1;
    QTest::newRow("block unreadable") << QByteArray("SFC_PCB02_FW400") << false << true << 1024 << -1;
    // The block behind a command that was not sent is no answer to it, however good it reads.
    QTest::newRow("information command not sent")
        << QByteArray("SFC_PCB02_FW400") << true << false << 1024 << -1;
}

void TestSfcCommandSet::device_info_sets_version()
{
    QFETCH(QByteArray, label);
    QFETCH(bool, readable);
    QFETCH(bool, writable);
    QFETCH(int, block_bytes);
    QFETCH(int, version);
    reader->set_device_label(label.toStdString());
    // The answer to the information command is cut to block_bytes. With 13 bytes,
    // "SFC_PCB02_FW400" ends right after the "4".
    reader->cut_next_information_answer(size_t(block_bytes));
    // The version starts at 123, so a refused answer shows by resetting it to 0 rather than
    // leaving it alone.
    sfc_firmware_version = 123;
    if (!readable)
        reader->set_present(false);
    if (!writable)
        reader->refuse_command_writes_after(0);

    QCOMPARE(sfc_read_device_info(), version >= 0);

    // A refused row expects 0. For "NES label", qMax(-1, 0) = 0, not the 123 set above.
    QCOMPARE(sfc_firmware_version, qMax(version, 0));
    // The layout checks need a command that went out and an answer that was read.
    if (!readable || !writable)
        return;
    const auto sent = blocks();
    QCOMPARE(sent.size(), size_t(1));
    // Byte 1 is 0x0F and byte 2 is 0x01 for the information request. Bytes 3 to 509 must all be
    // zero.
    QCOMPARE(sent[0].bytes[1], uint8_t(0x0F));
    QCOMPARE(sent[0].bytes[2], uint8_t(0x01));
    QVERIFY(std::all_of(sent[0].bytes.begin() + 3, sent[0].bytes.begin() + 510,
                        [](uint8_t b) { return b == 0; }));
    const auto r = reads();
    QCOMPARE(r.size(), size_t(1));
    QCOMPARE(r[0].file, QStringLiteral("T-DRIVER.DMP"));
    // The answer is one 1024-byte block at offset 8192 of T-DRIVER.DMP.
    QCOMPARE(r[0].offset, uint64_t(8192));
    QCOMPARE(r[0].length, size_t(1024));
}

void TestSfcCommandSet::bulk_read_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bank_byte"); // -1: no 0x04 block
    QTest::addColumn<int>("file_offset");

    // In these rows, versions 320 and up read straight from DUMP.ROM. Versions 300, 319 and 0
    // first send a 0x04 block holding a bank byte. At 300, address 0xC08000 goes out with bank
    // byte 1 and is read at file offset 0x408000.
    QTest::newRow("probe, 400") << 400 << 0x00E000 << 8192 << -1 << 0x00E000;
    QTest::newRow("probe, 300") << 300 << 0x00E000 << 8192 << 0 << 0x00E000;
    QTest::newRow("bank C0, 300") << 300 << 0xC08000 << 32768 << 1 << 0x408000;
    QTest::newRow("bank C0, 320") << 320 << 0xC08000 << 32768 << -1 << 0xC08000;
    QTest::newRow("bank C0, 319") << 319 << 0xC08000 << 32768 << 1 << 0x408000;
    QTest::newRow("no SFC label: 0") << 0 << 0x400000 << 1024 << 0 << 0x400000;
    QTest::newRow("negative version compares unsigned") << -5 << 0xC00000 << 1024 << -1 << 0xC00000;
}

void TestSfcCommandSet::bulk_read()
{
    QFETCH(int, version);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(int, bank_byte);
    QFETCH(int, file_offset);
    sfc_firmware_version = version;
    // The buffer is prefilled with 0xEE, so any byte the read skips would fail the cartridge
    // comparison below.
    std::vector<uchar> buffer(size_t(length), 0xEE);

    QCOMPARE(sfc_read(address, buffer.data(), length), length);

    const auto sent = blocks();
    // A negative bank_byte means no block at all: the read goes straight to the file.
    if (bank_byte < 0) {
        QCOMPARE(sent.size(), size_t(0));
    } else {
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].bytes[1], uint8_t(0x0F));
        QCOMPARE(sent[0].bytes[2], uint8_t(0x04));
        QCOMPARE(int(sent[0].bytes[3]), bank_byte);
        // Only bytes 1 to 3 carry content. The rest of the block up to byte 509 is zero.
        QVERIFY(std::all_of(sent[0].bytes.begin() + 4, sent[0].bytes.begin() + 510,
                            [](uint8_t b) { return b == 0; }));
    }
    const auto r = reads();
    QCOMPARE(r.size(), size_t(1));
    QCOMPARE(r[0].file, QStringLiteral("DUMP.ROM"));
    QCOMPARE(r[0].offset, uint64_t(file_offset));
    QCOMPARE(r[0].length, size_t(length));
    // Samples one byte in 997. For 8192 bytes that is 9 checks, at 0, 997, …, 7976.
    for (int i = 0; i < length; i += 997)
        QCOMPARE(buffer[size_t(i)], cartridge->read(uint32_t(address + i)));
}

void TestSfcCommandSet::one_byte_read_is_a_piece()
{
    uchar byte = 0xEE;
    // A one-byte read goes as a command 0x02 piece, not a DUMP.ROM read. Bytes 3 to 5 hold the
    // address low byte first (C9 FF 00), and bytes 6 to 7 hold the length 1.
    QCOMPARE(sfc_read(0x00FFC9, &byte, 1), 1);
    const auto sent = blocks();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].bytes[2], uint8_t(0x02));
    QCOMPARE(sent[0].bytes[3], uint8_t(0xC9));
    QCOMPARE(sent[0].bytes[4], uint8_t(0xFF));
    QCOMPARE(sent[0].bytes[5], uint8_t(0x00));
    QCOMPARE(sent[0].bytes[6], uint8_t(0x01));
    QCOMPARE(sent[0].bytes[7], uint8_t(0x00));
    const auto r = reads();
    QCOMPARE(r.size(), size_t(1));
    QCOMPARE(r[0].file, QStringLiteral("T-DRIVER.DMP"));
    QCOMPARE(r[0].offset, uint64_t(0));
    // Even one byte is answered by a whole 1024-byte block from T-DRIVER.DMP at offset 0.
    QCOMPARE(r[0].length, size_t(1024));
    QCOMPARE(byte, cartridge->read(0x00FFC9));
}

void TestSfcCommandSet::reads_not_in_whole_kilobytes_go_in_pieces()
{
    std::vector<uchar> buffer(3000, 0xEE);
    // 3000 bytes is not a whole number of kilobytes, so the model sees pieces: 2048 at 0xC00100,
    // then 952 at 0xC00900, which adds up to 3000.
    QCOMPARE(sfc_read(0xC00100, buffer.data(), 3000), 3000);
    const auto commands = model->commands();
    QCOMPARE(commands.size(), size_t(2));
    QCOMPARE(commands[0].command, uint8_t(0x02));
    QCOMPARE(commands[0].address, 0xC00100u);
    QCOMPARE(commands[0].length, 2048u);
    QCOMPARE(commands[1].address, 0xC00100u + 2048);
    QCOMPARE(commands[1].length, 952u);
    for (int i = 0; i < 3000; ++i)
        QCOMPARE(buffer[size_t(i)], cartridge->read(uint32_t(0xC00100 + i)));
    // The model records any command that breaks its rules. None may appear.
    QVERIFY(model->violations().empty());

    reader->clear_log();
    // A zero-length read returns 0 without sending any block.
    QCOMPARE(sfc_read(0xC00000, buffer.data(), 0), 0);
    QCOMPARE(blocks().size(), size_t(0));
}

void TestSfcCommandSet::byte_read_and_register_write_layout()
{
    QCOMPARE(sfc_read_byte(0x00FFC9), int(cartridge->read(0x00FFC9)));
    // The value 0x1FE is wider than a byte. Only 0xFE reaches byte 7, with byte 6 at 0, and the
    // address 0x004833 fills bytes 3 to 5 low byte first.
    QVERIFY(sfc_write_byte(0x004833, 0x1FE));
    const auto sent = blocks();
    QCOMPARE(sent.size(), size_t(2));
    QCOMPARE(sent[0].bytes[2], uint8_t(0x02));
    QCOMPARE(sent[0].bytes[6], uint8_t(1));
    QCOMPARE(sent[1].bytes[2], uint8_t(0x03));
    QCOMPARE(sent[1].bytes[3], uint8_t(0x33));
    QCOMPARE(sent[1].bytes[4], uint8_t(0x48));
    QCOMPARE(sent[1].bytes[5], uint8_t(0x00));
    QCOMPARE(sent[1].bytes[6], uint8_t(0x00));
    QCOMPARE(sent[1].bytes[7], uint8_t(0xFE));
    QVERIFY(model->violations().empty());

    reader->set_answer_mode(sim::AnswerMode::None);
    // With no answer from the reader, the byte read reports -1 instead of a value.
    QCOMPARE(sfc_read_byte(0x00FFC9), -1);
}

void TestSfcCommandSet::sram_read_layout()
{
    // Fills the RAM with a pattern, so a wrong offset or order in the copy shows.
    for (int i = 0; i < 2048; ++i)
        cartridge->ram()[size_t(i)] = uint8_t(i ^ 0x5A);
    std::vector<uchar> buffer(2048, 0xEE);
    QCOMPARE(sfc_read_sram(0x306000, buffer.data(), 2048), 2048);
    const auto sent = blocks();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].bytes[2], uint8_t(0x09));
    // Bytes 4 to 6 are the address 0x306000 low byte first. Bytes 8 to 9 are the length 0x0800 =
    // 2048.
    const uint8_t expected[] = {0x00, 0x00, 0x60, 0x30, 0x00, 0x00, 0x08};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(sent[0].bytes[size_t(3 + i)], expected[i]);
    const auto r = reads();
    QCOMPARE(r.size(), size_t(1));
    // The SRAM answer is read from offset 0 with exactly the requested length.
    QCOMPARE(r[0].offset, uint64_t(0));
    QCOMPARE(r[0].length, size_t(2048));
    QVERIFY(std::equal(buffer.begin(), buffer.end(), cartridge->ram().begin()));
}

void TestSfcCommandSet::sram_write_in_blocks_of_498()
{
    reader.reset(); // one reader at a time
    cartridge = std::make_unique<sim::SnesCartridge>(sim::snes_board(sim::SnesBoardType::LoRom),
                                                     counting_image(1 << 20), 8 * 1024);
    model = std::make_unique<sim::SnesCartridgeModel>(*cartridge, 400);
    reader = std::make_unique<sim::Reader>();
    reader->attach(*model);
    QVERIFY(open_device());
    reader->clear_log();

    std::vector<uchar> data(2048);
    std::iota(data.begin(), data.end(), uchar(1));
    // 2048 bytes go in blocks of 498: four full blocks make 1992, leaving 56 for a fifth.
    QCOMPARE(sfc_write_sram(0x700000, data.data(), 2048), 2048);

    const auto sent = blocks();
    QCOMPARE(sent.size(), size_t(5));
    QCOMPARE(reader->log().size(), size_t(5)); // five file writes, nothing read
    for (size_t i = 0; i < 5; ++i) {
        const auto &b = sent[i].bytes;
        // The address sits in bytes 4 to 6 and the length in bytes 8 to 9, both low byte first.
        // The data starts at byte 12.
        const uint32_t address = b[4] | b[5] << 8 | b[6] << 16;
        QCOMPARE(b[2], uint8_t(0x0A));
        QCOMPARE(address, 0x700000u + 498 * i);
        QCOMPARE(int(b[8] | b[9] << 8), i < 4 ? 498 : 56);
        QVERIFY(std::equal(b.begin() + 12, b.begin() + 12 + (i < 4 ? 498 : 56),
                           data.begin() + 498 * i));
    }
    QVERIFY(std::equal(data.begin(), data.end(), cartridge->ram().begin()));
    QVERIFY(model->violations().empty());
}

void TestSfcCommandSet::failed_reads_deliver_nothing()
{
    std::vector<uchar> buffer(4096, 0xEE);
    reader->set_answer_mode(sim::AnswerMode::None);
    // With no answers, both reads return 0 and leave the 0xEE prefill untouched: nothing partial
    // is copied.
    QCOMPARE(sfc_read(0xC00100, buffer.data(), 3000), 0);
    QCOMPARE(sfc_read_sram(0x306000, buffer.data(), 2048), 0);
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uchar b) { return b == 0xEE; }));

    reader->set_answer_mode(sim::AnswerMode::Normal);
    // An absent device fails the bulk read the same way.
    reader->set_present(false);
    QCOMPARE(sfc_read(0xC00000, buffer.data(), 4096), 0);
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uchar b) { return b == 0xEE; }));
}

void TestSfcCommandSet::short_bulk_read_returns_what_came()
{
    // The model ends the bulk answer at 0xC04000, so only 0x4000 bytes arrive. The read reports
    // that count and leaves the next byte at 0xEE.
    model->cut_bulk_read_at(0xC04000);
    std::vector<uchar> buffer(32768, 0xEE);
    QCOMPARE(sfc_read(0xC00000, buffer.data(), 32768), 0x4000);
    QCOMPARE(buffer[0x4000], uchar(0xEE));
}

// Without its command the read would return the answer of an earlier one, or the other half of the
// bus, as if it were the data asked for.
void TestSfcCommandSet::failed_command_write_stops_the_read()
{
    CommandWritesFail backend(*reader);
    // From here on, every command write fails while reads still work.
    set_drive_backend(&backend);
    std::vector<uchar> buffer(4096, 0xEE);
    // At version 300 even the aligned read at 0xC00000 needs a 0x04 bank block, so it has a
    // command write to fail.
    sfc_firmware_version = 300;
    QCOMPARE(sfc_read(0xC00000, buffer.data(), 4096), 0);
    QCOMPARE(sfc_read(0xC00100, buffer.data(), 3000), 0);
    QCOMPARE(sfc_read_byte(0x00FFC9), -1);
    QVERIFY(!sfc_write_byte(0x4804, 1));
    QCOMPARE(sfc_write_sram(0x700000, buffer.data(), 1000), 0);
    // Drive access goes back to the reader before the local backend goes out of scope.
    set_drive_backend(reader.get());
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uchar b) { return b == 0xEE; }));
    // No file was read at all: each call stopped at its failed command write.
    QCOMPARE(reads().size(), size_t(0));
}

// Runs the tests without creating a QApplication.
QTEST_APPLESS_MAIN(TestSfcCommandSet)
#include "tst_sfc_command_set.moc"
