/*
 * Drives sfc_firmware_step through a simulated reader after choose() has picked a bootloader,
 * checking its results, the flash it leaves and the console lines it records. The tests pass the
 * page offset first and use a third argument of 0 for the bootloader check, 1 for erase, 2 for
 * leaving boot mode, and 1024 or another value for writing a page. Full bootloader models hold
 * real flash; FixedCrcModel answers every CRC query with one value and records erase addresses,
 * which lets a test force a mismatch or a page that never reads as erased. Console lines collect
 * in lines_ between init and cleanup.
 */
#include "tests/device/firmware_fixture.h"

#include "device/device_open.h"
#include "device/device_state.h"
#include "device/firmware_update.h"
#include "tests/sim/bootloader/page_crc.h"
#include "tests/sim/bootloader/sfc_bootloader_model.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <cwchar>

// Lets QTest data columns hold these types.
Q_DECLARE_METATYPE(sim::BootloaderKind)
Q_DECLARE_METATYPE(sim::Key)

namespace {

using Bytes = std::vector<uint8_t>;
using sim::BootloaderKind;

// Flash address of image offset 0; erase addresses and flash pages in these tests are this plus
// the offset.
constexpr uint32_t application_base = 0x08004000;

// The update state that a device report of a reader running `kind`'s bootloader leaves.
void choose(BootloaderKind kind)
{
    std::wmemset(device_label, L'\0', label_capacity);
    QString::fromLatin1(sim::SfcBootloaderModel::label_of(kind)).toWCharArray(device_label);
    boot_mode = 1;
    QCOMPARE(sfc_firmware_init(), sfc_firmware_size);
}

// A bootloader that answers every page CRC with the same value and records its erases.
class FixedCrcModel : public sim::Model {
public:
    // Only the low 16 bits reach command answers; HID replies carry all 32.
    uint32_t crc = 0;
    // Flash addresses in order of arrival, from either channel.
    std::vector<uint32_t> erases;

    // Only blocks of at least 512 bytes with 0xF0 in byte 1 are handled. E2 gets the CRC low byte
    // first in answer bytes 0 and 1, E0 records the little-endian address at byte 3, E4 is
    // accepted with no effect, and any other code returns false.
    bool command(const uint8_t *blocks, size_t length, Bytes &answer) override
    {
        if (length < 512 || blocks[1] != 0xF0)
            return false;
        if (blocks[2] == 0xE2) {
            answer[0] = uint8_t(crc);
            answer[1] = uint8_t(crc >> 8);
        } else if (blocks[2] == 0xE0) {
            erases.push_back(le32(blocks + 3));
        }
        return blocks[2] == 0xE2 || blocks[2] == 0xE0 || blocks[2] == 0xE4;
    }
    // Every reply starts as 64 zero bytes. A 0x16 report gets the CRC in bytes 0 to 3, low byte
    // first. A 0x17 report carries a 24-bit offset in bytes 1 to 3: bytes 17 00 44 00 read as
    // 0x00440017, shifted right by 8 give 0x4400, recorded as 0x08004400. 0x19 and 0x81 are
    // accepted; other ids return false.
    bool hid_report(const uint8_t *report, Bytes &reply) override
    {
        reply.assign(64, 0);
        if (report[0] == 0x16)
            for (int i = 0; i < 4; ++i)
                reply[size_t(i)] = uint8_t(crc >> (8 * i));
        else if (report[0] == 0x17)
            erases.push_back(0x08000000u | (le32(report) >> 8));
        else if (report[0] != 0x19 && report[0] != 0x81)
            return false;
        return true;
    }

private:
    static uint32_t le32(const uint8_t *at)
    {
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
};

void open_bootloader(sim::Reader &reader, FixedCrcModel &model, BootloaderKind kind)
{
    reader.attach(model);
    reader.set_device_label(sim::SfcBootloaderModel::label_of(kind));
    // Only V2_400 is opened without a HID device; the other kinds get one.
    reader.set_hid_present(kind != BootloaderKind::V2_400);
    QVERIFY(open_device());
}

// L072 reads its own image and both V2 kinds the shared V2 image; the page is the 1024 bytes from
// offset.
Bytes image_page(BootloaderKind kind, int offset)
{
    const fixture::SyntheticFirmware &fw = fixture::synthetic_firmware();
    const QByteArray &image = kind == BootloaderKind::L072_V002 ? fw.l072 : fw.v2;
    const auto *at = reinterpret_cast<const uint8_t *>(image.constData()) + offset;
    return Bytes(at, at + 1024);
}

// The data of every E4 block sent, in order.
Bytes written_data(const sim::Reader &reader)
{
    Bytes data;
    for (const sim::CommandBlockRecord &b : reader.command_blocks()) {
        // Each E4 block contributes the 256 bytes after its first 12, so one 1024-byte page shows
        // up as four blocks.
        if (b.bytes[2] == 0xE4)
            data.insert(data.end(), b.bytes.begin() + 12, b.bytes.begin() + 12 + 256);
    }
    return data;
}

} // namespace

class TestFirmwareSteps : public QObject {
    Q_OBJECT

    QStringList lines_;

private slots:
    void init()
    {
        // Cleared and registered before each case, so comparisons see only that case's lines.
        fixture::install_synthetic_firmware();
        lines_.clear();
        fixture::record_console_lines(&lines_);
    }

    void cleanup()
    {
        // Unregisters so the recorder keeps no pointer to lines_ past the case.
        fixture::record_console_lines(nullptr);
    }

    void bootloader_check_data()
    {
        QTest::addColumn<QString>("running");  // label the reader reports; empty: no reader
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("lines");
        // The check passes only for the chosen bootloader's label, printing nothing. A mismatch
        // prints the reported label and boot flag, HTML-escaped, with "%2" left literal so the
        // label is never used as a format argument. Without a reader the check fails silently.
        QTest::newRow("expected bootloader") << "BOOT_SFC_V2_400" << 1 << QStringList();
        QTest::newRow("other bootloader") << "BOOT_SFC_V2_V002" << 0
                                          << QStringList{"line Unsupport Bootloader:BOOT_SFC_V2_V002(BOOT:1)"};
        QTest::newRow("still the application") << "SFC_PCB02_FW400" << 0
                                               << QStringList{"line Unsupport Bootloader:SFC_PCB02_FW400(BOOT:0)"};
        QTest::newRow("label is text, not markup")
            << "BOOT_<b>%2</b>" << 0 << QStringList{"line Unsupport Bootloader:BOOT_&lt;b&gt;%2&lt;/b&gt;(BOOT:1)"};
        QTest::newRow("no reader") << "" << 0 << QStringList();
    }

    void bootloader_check()
    {
        QFETCH(QString, running);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        sim::Reader reader;
        choose(BootloaderKind::V2_400);
        reader.set_device_label(running.toStdString());
        // An empty label stands for an absent reader.
        reader.set_present(!running.isEmpty());
        QCOMPARE(sfc_firmware_step(0, 0, 0), result);
        QCOMPARE(lines_, lines);
    }

    void bootloader_check_sends_0a_without_bootloader_info_data()
    {
        QTest::addColumn<QString>("bootloader_field");
        QTest::addColumn<int>("commands");
        // With the reader's bootloader field empty the check sends one 0A command; with it filled,
        // none.
        QTest::newRow("no bootloader info") << "" << 1;
        QTest::newRow("bootloader info") << "BOOT_SFC_V2_400" << 0;
    }

    void bootloader_check_sends_0a_without_bootloader_info()
    {
        QFETCH(QString, bootloader_field);
        QFETCH(int, commands);
        sim::Reader reader;
        sim::SfcBootloaderModel board(BootloaderKind::V2_400);
        board.start_in_bootloader();
        reader.attach(board);
        reader.set_bootloader_label(bootloader_field.toStdString());
        choose(BootloaderKind::V2_400);
        QCOMPARE(sfc_firmware_step(0, 0, 0), 1);
        QCOMPARE(board.command_0a(), commands);
    }

    void leaving_boot_mode_always_succeeds()
    {
        sim::Reader reader;
        sim::SfcBootloaderModel board(BootloaderKind::V2_400);
        board.start_in_bootloader();
        reader.attach(board);
        choose(BootloaderKind::V2_400);
        QCOMPARE(sfc_firmware_step(0, 0, 0), 1);
        // Leaving boot mode returns the board to its application, and the step still reports
        // success once the reader is gone.
        QCOMPARE(sfc_firmware_step(0, 0, 2), 1);
        QVERIFY(!board.in_bootloader());
        reader.set_present(false);
        QCOMPARE(sfc_firmware_step(0, 0, 2), 1);
    }

    void erase_and_write_steps_data()
    {
        QTest::addColumn<BootloaderKind>("kind");
        QTest::addColumn<int>("write_kind");
        QTest::newRow("V2_400") << BootloaderKind::V2_400 << 1024;
        QTest::newRow("V2_V002") << BootloaderKind::V2_V002 << 1024;
        QTest::newRow("L072") << BootloaderKind::L072_V002 << 1024;
        // A write kind of 3 is written the same way as 1024.
        QTest::newRow("any other kind writes") << BootloaderKind::V2_400 << 3;
    }

    void erase_and_write_steps()
    {
        QFETCH(BootloaderKind, kind);
        QFETCH(int, write_kind);
        sim::Reader reader;
        sim::SfcBootloaderModel board(kind);
        board.start_in_bootloader();
        reader.attach(board);
        choose(kind);
        QCOMPARE(sfc_firmware_step(0, 0, 0), 1);

        // L072 erases a page in eight commands, the other kinds in one.
        const int erase_units = kind == BootloaderKind::L072_V002 ? 8 : 1;

        QCOMPARE(sfc_firmware_step(2048, 0, 1), 1);
        QCOMPARE(board.erase_commands(), erase_units);
        QCOMPARE(board.flash().page(application_base + 2048), Bytes(1024, board.flash().erased_value()));
        // An erased page is left alone.
        QCOMPARE(sfc_firmware_step(2048, 0, 1), 1);
        QCOMPARE(board.erase_commands(), erase_units);

        // The page read back equals the image at that offset, with no console line and no refused
        // flash write.
        QCOMPARE(sfc_firmware_step(2048, 0, write_kind), 1);
        QCOMPARE(board.flash().page(application_base + 2048), image_page(kind, 2048));
        QVERIFY(lines_.isEmpty());
        QCOMPARE(board.flash().refused(), 0);
    }

    void l072_erases_eight_units_in_rising_order()
    {
        sim::Reader reader;
        FixedCrcModel model;
        open_bootloader(reader, model, BootloaderKind::L072_V002);
        choose(BootloaderKind::L072_V002);
        // The fixed CRC never matches an erased page, so the step fails after issuing all eight
        // erases.
        model.crc = 0x12345678;  // never erased
        QCOMPARE(sfc_firmware_step(1024, 0, 1), 0);
        // Eight 128-byte units from offset 1024 in rising order: the last is 1024 + 7 * 128 =
        // 1920.
        const std::vector<uint32_t> expected{application_base + 1024, application_base + 1152, application_base + 1280, application_base + 1408,
                                             application_base + 1536, application_base + 1664, application_base + 1792, application_base + 1920};
        QCOMPARE(model.erases, expected);
        QVERIFY(lines_.isEmpty());
    }

    void erase_that_does_not_take_fails_without_retry()
    {
        sim::Reader reader;
        sim::SfcBootloaderModel board(BootloaderKind::V2_V002);
        board.start_in_bootloader();
        // The board ignores erases; the step gives up after one erase command rather than
        // retrying.
        board.set_fault(sim::BootFault::EraseIgnored);
        reader.attach(board);
        choose(BootloaderKind::V2_V002);
        QCOMPARE(sfc_firmware_step(0, 0, 0), 1);
        QCOMPARE(sfc_firmware_step(0, 0, 1), 0);
        QCOMPARE(board.erase_commands(), 1);
    }

    void key_is_combined_into_a_copy_data()
    {
        QTest::addColumn<sim::Key>("key");
        QTest::newRow("zero key") << sim::Key{};
        QTest::newRow("key") << sim::Key{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    }

    void key_is_combined_into_a_copy()
    {
        QFETCH(sim::Key, key);
        sim::Reader reader;
        FixedCrcModel model;
        open_bootloader(reader, model, BootloaderKind::V2_400);
        std::copy(key.begin(), key.end(), device_key);
        choose(BootloaderKind::V2_400);
        // Entry 1 of the fixture's CRC16 list, for the page at offset 1024, so the check after the
        // write passes and the step returns 1.
        model.crc = fixture::synthetic_firmware().v2_crc16[1];
        const QByteArray before = fixture::synthetic_firmware().v2;

        QCOMPARE(sfc_firmware_step(1024, 0, 1024), 1);
        const Bytes page = image_page(BootloaderKind::V2_400, 1024);
        const Bytes sent = written_data(reader);
        QCOMPARE(int(sent.size()), 1024);
        // Byte i is XORed with key[i % 8]: byte 8 wraps to key[0], byte 1023 uses key[7].
        for (int i = 0; i < 1024; ++i)
            QCOMPARE(int(sent[size_t(i)]), int(page[size_t(i)] ^ key[size_t(i % 8)]));
        QCOMPARE(int(sent[8]), int(page[8] ^ key[0]));
        QCOMPARE(int(sent[1023]), int(page[1023] ^ key[7]));
        // The fixture image is unchanged, so the key was applied to a copy.
        QCOMPARE(fixture::synthetic_firmware().v2, before);
    }

    void verify_mismatch_data()
    {
        QTest::addColumn<BootloaderKind>("kind");
        QTest::addColumn<uint>("crc");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("line");
        // CRCs print as lower-case hex padded to their width: 16-bit with the page offset in
        // parentheses, 32-bit without.
        QTest::newRow("crc16 keeps four digits") << BootloaderKind::V2_400 << 0x00ABu << 5120
                                                 << "line return crc16: 00ab(5120)";
        QTest::newRow("crc32 keeps eight digits") << BootloaderKind::V2_V002 << 0x00000ABCu << 0
                                                  << "line return crc32: 00000abc";
        QTest::newRow("L072") << BootloaderKind::L072_V002 << 0xDEADBEEFu << 20480
                              << "line return crc32: deadbeef";
    }

    void verify_mismatch()
    {
        QFETCH(BootloaderKind, kind);
        QFETCH(uint, crc);
        QFETCH(int, offset);
        QFETCH(QString, line);
        sim::Reader reader;
        FixedCrcModel model;
        open_bootloader(reader, model, kind);
        choose(kind);
        model.crc = crc;
        // A full copy, compared after the step to show that neither image changed.
        const fixture::SyntheticFirmware before = fixture::synthetic_firmware();

        QCOMPARE(sfc_firmware_step(offset, 0, 1024), 0);
        QCOMPARE(lines_, QStringList{line});
        // The application's first page goes, so that the reader stays in its bootloader.
        QCOMPARE(model.erases, std::vector<uint32_t>{application_base});
        QCOMPARE(fixture::synthetic_firmware().v2, before.v2);
        QCOMPARE(fixture::synthetic_firmware().l072, before.l072);
    }

    void pages_outside_the_image_are_refused_data()
    {
        QTest::addColumn<int>("offset");
        // -1024 lies before the image, sfc_firmware_size just past its end, and 100 is not a
        // multiple of the 1024-byte page.
        QTest::newRow("before") << -1024;
        QTest::newRow("after") << sfc_firmware_size;
        QTest::newRow("unaligned") << 100;
    }

    void pages_outside_the_image_are_refused()
    {
        QFETCH(int, offset);
        sim::Reader reader;
        FixedCrcModel model;
        open_bootloader(reader, model, BootloaderKind::V2_400);
        choose(BootloaderKind::V2_400);
        // Both erase and write at such offsets must fail before any block is sent.
        reader.clear_log();
        QCOMPARE(sfc_firmware_step(offset, 0, 1), 0);
        QCOMPARE(sfc_firmware_step(offset, 0, 1024), 0);
        QVERIFY(reader.command_blocks().empty());
    }

    void steps_without_a_choice_fail()
    {
        // Without firmware init chooses nothing, so both erase and write return 0.
        set_firmware_set(nullptr);
        QCOMPARE(sfc_firmware_init(), 0);
        QCOMPARE(sfc_firmware_step(0, 0, 1), 0);
        QCOMPARE(sfc_firmware_step(0, 0, 1024), 0);
    }
};

QTEST_APPLESS_MAIN(TestFirmwareSteps)
#include "tst_firmware_steps.moc"
