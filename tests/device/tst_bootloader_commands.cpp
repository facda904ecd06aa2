/*
 * Checks how the bootloader commands are framed on the reader's two transports. Over the file
 * channel they go as 512-byte command blocks, used when open_device finds only the drive (use_hid
 * 0). Over HID they go as 64-byte reports, used when the simulated reader also offers HID (use_hid
 * 1). Each test opens a sim::Reader, clears its log, issues a command and inspects the recorded
 * blocks or reports and the return value. File-channel forms return bytes written, 512 per block,
 * while the HID forms return 1.
 */
#include "device/boot_marker.h"
#include "device/bootloader_commands.h"
#include "device/device_open.h"
#include "device/device_state.h"
#include "tests/sim/sim_model.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A bootloader that only acknowledges: every report gets a 64-byte answer, 0x16 the CRC given.
class AnsweringModel : public sim::Model {
public:
    Bytes crc_answer = Bytes(64, 0);
    // Answers report 0x16 with crc_answer and reports 0x17, 0x19 and 0x81 with 64 bytes of 0xEE;
    // any other report gets false, meaning no answer.
    bool hid_report(const uint8_t *report, Bytes &reply) override
    {
        if (report[0] == 0x16)
            reply = crc_answer;
        else if (report[0] == 0x17 || report[0] == 0x19 || report[0] == 0x81)
            reply.assign(64, 0xEE);
        else
            return false;
        return true;
    }
};

Bytes page_bytes(int size = 1024)
{
    Bytes page(static_cast<size_t>(size));
    // The (i >> 8) term shifts the pattern by one every 256 bytes, so the blocks differ from each
    // other: byte 0 is 0, while byte 256 is 3329 mod 256 = 1.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 13 + (i >> 8));
    return page;
}

Bytes slice(const Bytes &from, size_t at, size_t length)
{
    return Bytes(from.begin() + long(at), from.begin() + long(at + length));
}

uint32_t le(const uint8_t *at, int bytes)
{
    uint32_t v = 0;
    // Reads `bytes` bytes least significant first, so {0x00, 0x40, 0x00} gives 0x004000.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | at[i];
    return v;
}

} // namespace

class TestBootloaderCommands : public QObject {
    Q_OBJECT

    void open_drive(sim::Reader &reader)
    {
        QVERIFY(open_device());
        QCOMPARE(int(use_hid), 0);
        // The helper requires the file channel, then drops the open's own traffic so that later
        // checks see only the command under test.
        reader.clear_log();
    }

    void open_hid(sim::Reader &reader, AnsweringModel &model)
    {
        // The model is attached so that command reports get answers, and HID is offered so that
        // open_device chooses it.
        reader.attach(model);
        reader.set_hid_present(true);
        QVERIFY(open_device());
        QCOMPARE(int(use_hid), 1);
        reader.clear_log();
    }

private slots:
    void file_write_is_one_command_file_of_256_byte_blocks()
    {
        sim::Reader reader;
        open_drive(reader);
        const Bytes page = page_bytes();
        // 1024 bytes go out as four blocks of 256 data bytes each; the result 2048 is four
        // 512-byte blocks.
        QCOMPARE(boot_write_block(0x08004000, page.data(), 1024), 2048);

        const auto blocks = reader.command_blocks();
        QCOMPARE(int(blocks.size()), 4);
        QCOMPARE(int(reader.command_file().size()), 2048);
        for (int i = 0; i < 4; ++i) {
            const uint8_t *b = blocks[size_t(i)].bytes.data();
            QVERIFY(blocks[size_t(i)].framed);
            // The shared write_index shows that all four blocks go out as one command file.
            QCOMPARE(blocks[size_t(i)].write_index, blocks[0].write_index);
            QCOMPARE(int(b[1]), 0xF0);
            QCOMPARE(int(b[2]), 0xE4);
            QCOMPARE(le(b + 3, 4), 0x08004000u + 256u * unsigned(i));
            // The address in bytes 3-6 advances by 256 per block, and bytes 7-8 hold the length
            // 0x0100, little-endian 256.
            QCOMPARE(int(b[7]), 0x00);
            QCOMPARE(int(b[8]), 0x01);
            // The data sits in bytes 12-267, while bytes 9-11 and 268-509 stay zero.
            QCOMPARE(Bytes(b + 12, b + 12 + 256), slice(page, size_t(i) * 256, 256));
            QVERIFY(std::all_of(b + 9, b + 12, [](uint8_t x) { return x == 0; }));
            QVERIFY(std::all_of(b + 268, b + 510, [](uint8_t x) { return x == 0; }));
        }
    }

    void file_write_of_a_short_tail()
    {
        sim::Reader reader;
        open_drive(reader);
        const Bytes data = page_bytes(300);
        // 300 bytes need two blocks: 256 in the first and the remaining 44 in the second, so 1024
        // bytes are written.
        QCOMPARE(boot_write_block(0x08004400, data.data(), 300), 1024);
        const auto blocks = reader.command_blocks();
        QCOMPARE(int(blocks.size()), 2);
        QCOMPARE(le(blocks[1].bytes.data() + 3, 4), 0x08004400u + 256u);
        QCOMPARE(le(blocks[1].bytes.data() + 7, 2), 44u);
        QVERIFY(std::all_of(blocks[1].bytes.begin() + 12 + 44, blocks[1].bytes.begin() + 510,
                            [](uint8_t x) { return x == 0; }));
    }

    void nothing_to_write_sends_nothing()
    {
        sim::Reader reader;
        open_drive(reader);
        const Bytes data = page_bytes();
        // A zero length, a negative length and null data each write nothing and return 0.
        QCOMPARE(boot_write_block(0x08004000, data.data(), 0), 0);
        QCOMPARE(boot_write_block(0x08004000, data.data(), -5), 0);
        QCOMPARE(boot_write_block(0x08004000, nullptr, 1024), 0);
        QVERIFY(reader.command_blocks().empty());
    }

    void hid_write_is_reports_of_56_bytes()
    {
        sim::Reader reader;
        AnsweringModel model;
        open_hid(reader, model);
        const Bytes page = page_bytes();
        QCOMPARE(boot_write_block(0x08004000, page.data(), 1024), 1);

        const auto reports = reader.hid_reports();
        // 1024 bytes make 18 full reports of 56 bytes (1008 in total) plus one report of 16, 19 in
        // all.
        QCOMPARE(int(reports.size()), 19);
        for (size_t i = 0; i < reports.size(); ++i) {
            const Bytes &r = reports[i];
            const size_t length = i < 18 ? 56 : 16;
            QCOMPARE(int(r[0]), 0x19);
            // Only the low 24 bits of the address travel, so 0x08004000 goes out as 0x004000 in
            // bytes 1-3; the length follows in bytes 4-5 and the data starts at byte 6.
            QCOMPARE(le(r.data() + 1, 3), 0x004000u + 56u * unsigned(i));
            QCOMPARE(size_t(le(r.data() + 4, 2)), length);
            QCOMPARE(slice(r, 6, length), slice(page, i * 56, length));
        }
        QCOMPARE(slice(reports[0], 1, 3), (Bytes{0x00, 0x40, 0x00}));
        // Each report is followed by the read of its answer.
        int reads = 0;
        for (const sim::LogEntry &e : reader.log())
            reads += e.kind == sim::LogEntry::Kind::HidRead;
        QCOMPARE(reads, 19);
    }

    void hid32_write_puts_the_data_in_the_upper_half()
    {
        sim::Reader reader;
        AnsweringModel model;
        open_hid(reader, model);
        const Bytes page = page_bytes();
        QCOMPARE(boot_write_block_hid32(0x08004000, page.data(), 1024), 1);

        const auto reports = reader.hid_reports();
        // Every report carries 32 data bytes, so 1024 bytes take 32 reports.
        QCOMPARE(int(reports.size()), 32);
        for (size_t i = 0; i < reports.size(); ++i) {
            const Bytes &r = reports[i];
            QCOMPARE(int(r[0]), 0x81);
            QCOMPARE(le(r.data() + 1, 3), 0x004000u + 32u * unsigned(i));
            // Bytes 4-5 hold 32 little-endian, bytes 6-31 are zero, and the data fills bytes
            // 32-63.
            QCOMPARE(slice(r, 4, 2), (Bytes{0x20, 0x00}));
            QCOMPARE(slice(r, 6, 26), Bytes(26, 0));
            QCOMPARE(slice(r, 32, 32), slice(page, i * 32, 32));
        }
        // The last report's address is 0x004000 + 31 * 32 = 0x0043E0.
        QCOMPARE(slice(reports.back(), 1, 3), (Bytes{0xE0, 0x43, 0x00}));
    }

    void hid32_sends_whole_pieces_only()
    {
        sim::Reader reader;
        AnsweringModel model;
        open_hid(reader, model);
        const Bytes data = page_bytes(70);
        QCOMPARE(boot_write_block_hid32(0x08004000, data.data(), 70), 1);
        // 70 bytes make two 32-byte pieces; the last 6 bytes are never sent, yet the call still
        // returns 1.
        QCOMPARE(int(reader.hid_reports().size()), 2);
    }

    void page_crc_over_the_file_channel_data()
    {
        QTest::addColumn<Bytes>("answer");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<uint>("crc");
        // The CRC is the first two answer bytes read little-endian, so 0x84 0xC0 gives 0xC084.
        // Later bytes are ignored, the 16-bit value is widened, and no answer yields 0.
        QTest::newRow("erased") << Bytes{0x84, 0xC0} << true << 0xC084u;
        QTest::newRow("zero-extended") << Bytes{0xFF, 0xFF, 0xAA, 0xBB} << true << 0xFFFFu;
        QTest::newRow("no answer") << Bytes{0x84, 0xC0} << false << 0u;
    }

    void page_crc_over_the_file_channel()
    {
        QFETCH(Bytes, answer);
        QFETCH(bool, readable);
        QFETCH(uint, crc);
        sim::Reader reader;
        open_drive(reader);
        reader.set_answer(answer);
        if (!readable)
            reader.set_answer_mode(sim::AnswerMode::None);
        QCOMPARE(boot_read_page_crc(0x08004C00), crc);

        const auto blocks = reader.command_blocks();
        QCOMPARE(int(blocks.size()), 1);
        QCOMPARE(int(blocks[0].bytes[2]), 0xE2);
        // The file-channel CRC request carries the full 32-bit address, unlike the three bytes of
        // the HID form.
        QCOMPARE(le(blocks[0].bytes.data() + 3, 4), 0x08004C00u);
    }

    void page_crc_over_hid_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<uint>("crc");
        QTest::newRow("answer") << true << 0xB83AFFF4u;
        QTest::newRow("no answer") << false << 0u;
    }

    void page_crc_over_hid()
    {
        QFETCH(bool, answers);
        QFETCH(uint, crc);
        sim::Reader reader;
        AnsweringModel model;
        // The first four answer bytes read little-endian give 0xB83AFFF4; the 0x77 padding after
        // them must not enter the CRC.
        model.crc_answer = Bytes{0xF4, 0xFF, 0x3A, 0xB8};
        model.crc_answer.resize(64, 0x77);
        open_hid(reader, model);
        // A silent HID reader gives no answer, and boot_read_page_crc then returns 0.
        reader.set_hid_silent(!answers);
        QCOMPARE(boot_read_page_crc(0x08004000), crc);
        QCOMPARE(slice(reader.hid_reports().at(0), 0, 4), (Bytes{0x16, 0x00, 0x40, 0x00}));
    }

    void erase_over_both_transports()
    {
        sim::Reader reader;
        AnsweringModel model;
        open_drive(reader);
        QCOMPARE(boot_erase_page(0x08004400), 512);
        const auto blocks = reader.command_blocks();
        QCOMPARE(int(blocks.size()), 1);
        QCOMPARE(int(blocks[0].bytes[2]), 0xE0);
        QCOMPARE(le(blocks[0].bytes.data() + 3, 4), 0x08004400u);

        // Reopening the same reader with HID present switches erase to its 0x17 report, which
        // returns 1 instead of a byte count.
        open_hid(reader, model);
        QCOMPARE(boot_erase_page(0x08004000), 1);
        const Bytes report = reader.hid_reports().at(0);
        QCOMPARE(slice(report, 0, 4), (Bytes{0x17, 0x00, 0x40, 0x00}));
        QCOMPARE(slice(report, 4, 60), Bytes(60, 0));
    }

    void boot_mode_over_the_file_channel_data()
    {
        QTest::addColumn<int>("enter");
        QTest::addColumn<int>("mode");
        QTest::newRow("enter") << 1 << 1;
        QTest::newRow("leave") << 0 << 0;
        // Only the low byte of the argument is sent, so 0x100 goes out as mode 0.
        QTest::newRow("only the low byte counts") << 0x100 << 0;
    }

    void boot_mode_over_the_file_channel()
    {
        QFETCH(int, enter);
        QFETCH(int, mode);
        sim::Reader reader;
        open_drive(reader);
        // Two separate writes happen, first subcommand 0x07 and then 0xFF, each carrying the mode
        // in bytes 3 and 4; even so, the result is 512, the size of one block.
        QCOMPARE(set_boot_mode(enter), 512);
        const auto blocks = reader.command_blocks();
        QCOMPARE(int(blocks.size()), 2);
        QVERIFY(blocks[0].write_index != blocks[1].write_index);
        const Bytes first(blocks[0].bytes.begin() + 1, blocks[0].bytes.begin() + 5);
        const Bytes second(blocks[1].bytes.begin() + 1, blocks[1].bytes.begin() + 5);
        QCOMPARE(first, (Bytes{0xF0, 0x07, uint8_t(mode), uint8_t(mode)}));
        QCOMPARE(second, (Bytes{0xF0, 0xFF, uint8_t(mode), uint8_t(mode)}));
        QVERIFY(blocks[1].framed);
    }

    void boot_mode_over_hid_data()
    {
        QTest::addColumn<int>("enter");
        QTest::addColumn<bool>("marker");
        QTest::newRow("enter") << 1 << true;
        QTest::newRow("leave") << 0 << false;
    }

    void boot_mode_over_hid()
    {
        QFETCH(int, enter);
        QFETCH(bool, marker);
        sim::Reader reader;
        AnsweringModel model;
        open_hid(reader, model);
        QCOMPARE(set_boot_mode(enter), 1);
        const auto log = reader.log();
        QCOMPARE(int(log.size()), 1);  // the report, and no read after it
        QCOMPARE(log[0].kind, sim::LogEntry::Kind::HidWrite);
        Bytes expected(64, 0);
        expected[0] = 0x14;
        // Entering copies boot_marker from byte 4 onward; leaving sends 0x14 followed only by
        // zeros.
        if (marker)
            std::copy(boot_marker, boot_marker + boot_marker_size, expected.begin() + 4);
        QCOMPARE(reader.hid_reports().at(0), expected);
    }

    void one_form_only_commands_ignore_use_hid()
    {
        sim::Reader reader;
        AnsweringModel model;
        open_drive(reader);
        open_hid(reader, model);  // the drive root of the scan before stays
        // send_device_command_0a goes over the file channel even with HID open: one block of 0xF0
        // 0x0A followed by zeros, and no HID report.
        QCOMPARE(send_device_command_0a(), 512);
        const auto blocks = reader.command_blocks();
        QCOMPARE(int(blocks.size()), 1);
        QCOMPARE(int(blocks[0].bytes[1]), 0xF0);
        QCOMPARE(int(blocks[0].bytes[2]), 0x0A);
        QVERIFY(std::all_of(blocks[0].bytes.begin() + 3, blocks[0].bytes.begin() + 510,
                            [](uint8_t x) { return x == 0; }));
        QVERIFY(reader.hid_reports().empty());

        reader.set_hid_present(false);
        open_drive(reader);
        const Bytes data = page_bytes(64);
        // With HID gone, boot_write_block_hid32 still returns 1 but writes no command block, so it
        // has no file-channel form.
        QCOMPARE(boot_write_block_hid32(0x08004000, data.data(), 64), 1);
        QVERIFY(reader.command_blocks().empty());
    }
};

QTEST_APPLESS_MAIN(TestBootloaderCommands)
#include "tst_bootloader_commands.moc"
