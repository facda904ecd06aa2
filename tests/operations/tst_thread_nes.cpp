// The NES/FC worker against the simulated reader with small mapper scripts: the image it writes,
// the files it accepts, its lines and status on every failure, and that a failed run writes no file.

#include "fake_clock.h"
#include "run_deadline.h"
#include "test_files.h"
#include "tests/operations/nes/test_cartridge.h"
#include "worker_log.h"

#include "device/nes_command_set.h"
#include "tests/sim/nes/nes_firmware_model.h"
#include "operations/nes/mapper_folder.h"
#include "operations/thread_nes.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Reads 16 KiB PRG and 8 KiB CHR pieces of whatever the board shows, the PRG from both halves of
// CPU space in turn; the save at 0x6000.
const char nrom_script[] = R"(
function cpu_dump(d, prg, crc) { for (local at = 0; at < prg; at += 0x4000) cpu_read(d, 0x8000 + at % 0x8000, 0x4000); }
function ppu_dump(d, chr, crc) { for (local at = 0; at < chr; at += 0x2000) ppu_read(d, 0, 0x2000); }
function ram_dump(d, size, x) { ram_read_write(d, 0x6000, 0x2000); }
)";

// Flash functions for mapper 0, saved as 0.nut; a flash loads the script named after the image's
// mapper number. Each erase writes a single byte, and each flash passes the whole PRG or CHR size
// to one flash call.
const char flash_script[] = R"(
function cpu_erase(d, prg, crc) { cpu_write_flash(d, 0xD555, 0xAA); }
function ppu_erase(d, chr, x) { ppu_write(d, 0x0555, 0xAA); }
function cpu_flash(d, prg, x) { prg_flash(d, 0x8000, prg); }
function ppu_flash(d, chr, x) { chr_flash(d, 0, chr); }
)";

// Copies length bytes from offset from of a simulated address space. from + length must lie within
// the vector, since nothing here checks it.
QByteArray bytes_of(const std::vector<uint8_t> &space, int from, int length)
{
    return QByteArray(reinterpret_cast<const char *>(space.data()) + from, length);
}

// "%.8X"
QString crc8(const QByteArray &data)
{
    // shown_crc's text, left-padded with zeros to eight characters, the form the worker's CRC
    // lines use.
    return shown_crc(data).rightJustified(8, '0');
}

QByteArray header_of(const QString &hex)
{
    // Turns hex text into bytes; callers remove spaces first, as the image comparison in
    // dump_writes_the_image does.
    return QByteArray::fromHex(hex.toLatin1());
}

// An image file: header bytes 4-7 as given, the magic unless `magic` is false, then `size`
// bytes in all, patterned.
QByteArray image_file(int size, int b4, int b5, int b6, int b7, bool magic = true)
{
    // Bytes 0 to 15 start as zero; bytes 8 to 15 stay zero unless a caller replaces them.
    QByteArray file(size, '\0');
    for (int i = 16; i < size; ++i)
        file[i] = char((i * 13 + (i >> 9)) & 0xFF);
    file.replace(0, 4, magic ? QByteArray("NES\x1A") : QByteArray("NEZ\x1A"));
    file[4] = char(b4);
    file[5] = char(b5);
    file[6] = char(b6);
    file[7] = char(b7);
    return file;
}

} // namespace

// Lets NesMode serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(NesMode)

class TestThreadNes : public QObject {
    Q_OBJECT

private:
    // Each of these is recreated by init and released by cleanup for every test function and row.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<nes::TestCartridge> cartridge_;
    std::unique_ptr<ThreadNES> worker_;
    // Records what the worker emits; it is built on *worker_, so cleanup resets it first.
    std::unique_ptr<WorkerLog> log_;
    // Ends with a slash. Script names are appended to it, and the worker's lines show this folder
    // plus the name.
    QString folder_;
    // The run's file: written by a dump or save read, read by a flash or save write.
    QString target_;

    // Valid only while cartridge_ is set; dump_through_the_firmware_model drops it.
    nes::Model &model() { return cartridge_->model; }
    ThreadNES &worker() { return *worker_; }

    // Writes or replaces a mapper script in the folder the worker looks in.
    void script(const QString &name, const QByteArray &source) { put_file(folder_ + name, source); }

    // Defaults are 32 KiB PRG, 8 KiB CHR, mapper 0 with nrom.nut, an 8 KiB save and the check on.
    // Tests change single settings after calling this.
    void prepare(NesMode mode, int prg_size = 0x8000, int chr_size = 0x2000)
    {
        worker().mode = int(mode);
        worker().mapper_name = "nrom.nut";
        worker().prg_size = prg_size;
        worker().chr_size = chr_size;
        worker().mapper_number = 0;
        worker().ram_size = 0x2000;
        worker().verify = 1;
        worker().file_name = target_;
    }

    void run() { log_->run_to_end(); }

    QStringList lines() const { return log_->lines(); }

    // A failure ending: its red line last, then the final progress and status 0.
    void verify_failure(const QString &line)
    {
        // The guard prints the whole log if the run ended too early for the three-line tail to
        // exist.
        QVERIFY2(log_->events.size() >= 3, qPrintable(log_->events.join('\n')));
        QCOMPARE(log_->events.mid(log_->events.size() - 3), (QStringList{line, "progress 1/1", "status 0"}));
        // A run reports its outcome exactly once.
        QCOMPARE(log_->statuses.count(), 1);
    }

    void verify_no_file()
    {
        QVERIFY(!QFile::exists(target_));
        // Only the mapper folder may remain, so no partial or temporary file is left behind
        // either.
        QCOMPARE(dir_entries(QFileInfo(target_).path()), QStringList{"mapper"});
    }

private slots:
    void init()
    {
        fake::install_clock();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QDir(dir_->path()).mkdir("mapper"));
        folder_ = dir_->path() + "/mapper/";
        // Points the worker's script lookup at this test's folder; cleanup clears it again.
        set_mapper_script_folder(folder_);
        target_ = dir_->filePath("game.nes");
        script("nrom.nut", nrom_script);
        // 0.nut is the flash script for mapper 0, the mapper of most flash images here.
        script("0.nut", flash_script);

        cartridge_ = std::make_unique<nes::TestCartridge>(403);
        // 64 KiB of CPU space and 16 KiB of PPU space, patterned with different seeds so PRG and
        // CHR bytes differ.
        model().cpu = nes::pattern(0x10000, 3);
        model().ppu = nes::pattern(0x4000, 4);
        worker_ = std::make_unique<ThreadNES>();
        log_ = std::make_unique<WorkerLog>(*worker_);
    }

    // The log goes before the worker it was built on. The global script folder and clock are reset
    // last, so the next test starts without them.
    void cleanup()
    {
        log_.reset();
        worker_.reset();
        cartridge_.reset();
        set_mapper_script_folder(QString());
        fake::remove_clock();
    }

    void dump_writes_the_image_data();
    void dump_writes_the_image();
    void dump_through_the_firmware_model_data();
    void dump_through_the_firmware_model();
    void dump_failures_write_no_file_data();
    void dump_failures_write_no_file();
    void flash_file_checks_data();
    void flash_file_checks();
    void flash_script_follows_the_mapper_number_data();
    void flash_script_follows_the_mapper_number();
    void cancel_during_a_never_ending_erase();
    void reader_gone_during_the_erase();
    void cancel_stops_a_running_script_data();
    void cancel_stops_a_running_script();
    void save_read_data();
    void save_read();
    void save_write_data();
    void save_write();
    void other_modes_print_the_settings_data();
    void other_modes_print_the_settings();
    void no_device();
    void information_block_from_another_reader_data();
    void information_block_from_another_reader();
    void a_run_sends_nothing_queued_before_it();
    void only_a_dump_refuses_a_mapper_number_beyond_the_header_data();
    void only_a_dump_refuses_a_mapper_number_beyond_the_header();
};

// Header bytes 4 to 7 for each row. Byte 4 is PRG in 16 KiB units and byte 5 is CHR in 8 KiB
// units. Byte 6 holds the mapper's low nibble on top, 0x02 for a save and 0x01 from the mirroring
// answer, and byte 7 holds the mapper's high nibble. For mapper 66 = 0x42 with a save and answer
// 0x0A, byte 6 is 0x20 | 0x02 | 0x01 = 0x23 and byte 7 is 0x40.
void TestThreadNes::dump_writes_the_image_data()
{
    QTest::addColumn<int>("prg_size");
    QTest::addColumn<int>("chr_size");
    QTest::addColumn<int>("mapper");
    QTest::addColumn<int>("ram_size");
    QTest::addColumn<int>("mirroring");
    QTest::addColumn<QString>("header");

    QTest::newRow("256 KiB PRG, no CHR, horizontal")
        << 0x40000 << 0 << 0 << 0 << 0x0B << "4E45531A 10 00 00 00 0000000000000000";
    QTest::newRow("mapper 66, save, vertical")
        << 0x8000 << 0x2000 << 66 << 0x2000 << 0x0A << "4E45531A 02 01 23 40 0000000000000000";
    QTest::newRow("high nibble of the answer ignored")
        << 0x8000 << 0x2000 << 66 << 0 << 0xFA << "4E45531A 02 01 21 40 0000000000000000";
    QTest::newRow("mapper 244, other layout")
        << 0x4000 << 0x4000 << 244 << 0x2000 << 0x0C << "4E45531A 01 02 42 F0 0000000000000000";
    QTest::newRow("mapper 255, the largest")
        << 0x4000 << 0x2000 << 255 << 0 << 0x0B << "4E45531A 01 01 F0 F0 0000000000000000";
}

void TestThreadNes::dump_writes_the_image()
{
    QFETCH(int, prg_size);
    QFETCH(int, chr_size);
    QFETCH(int, mapper);
    QFETCH(int, ram_size);
    QFETCH(int, mirroring);
    QFETCH(QString, header);
    prepare(NesMode::Dump, prg_size, chr_size);
    worker().mapper_number = mapper;
    worker().ram_size = ram_size;
    model().mirroring = mirroring;
    run();

    QByteArray prg, chr;
    // The expected PRG is built the way nrom_script reads it: 16 KiB pieces alternating between
    // 0x8000 and 0xC000. Every CHR piece is the same 8 KiB from PPU address 0.
    for (int at = 0; at < prg_size; at += 0x4000)
        prg += bytes_of(model().cpu, 0x8000 + at % 0x8000, 0x4000);
    for (int at = 0; at < chr_size; at += 0x2000)
        chr += bytes_of(model().ppu, 0, 0x2000);
    const QByteArray image = header_of(header.remove(' ')) + prg + chr;
    QCOMPARE(file_content(target_), image);

    QStringList expected{"ok Start dump cartridge please wait...", "msg " + folder_ + "nrom.nut",
                         "msg Start dump PRG...", "msg Dump PRG finish."};
    if (chr_size != 0)
        expected << "msg Start dump CHR..." << "msg Dump CHR finish.";
    expected << "msg PRG CRC: 0x" + crc8(prg);
    if (chr_size != 0)
        expected << "msg CHR CRC: 0x" + crc8(chr);
    // The file size line counts the header and both parts.
    expected << QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)").arg(image.size()).arg(shown_crc(image));
    QCOMPARE(lines(), expected);
    // The last file progress reaches the image size before the final 1/1.
    QCOMPARE(log_->progress().mid(log_->progress().size() - 2),
             (QStringList{QStringLiteral("progress %1/%1").arg(image.size()), "progress 1/1"}));
    QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
    // probe_crc must equal the CRC of CPU 0xE000 to 0xFFFF, compared as uppercase hex in
    // shown_crc's form.
    QCOMPARE(QString::number(worker().probe_crc, 16).toUpper(), shown_crc(bytes_of(model().cpu, 0xE000, 0x2000)));
    // The read buffer is released once the run ends.
    QVERIFY(worker().buffer == nullptr);
}

void TestThreadNes::dump_through_the_firmware_model_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("403") << 403;
    QTest::newRow("402") << 402;
}

// The reader's own NES firmware model checks every block: the worker and host send none it refuses.
void TestThreadNes::dump_through_the_firmware_model()
{
    QFETCH(int, version);
    sim::NesCartridgeContents contents;
    contents.prg = nes::pattern(0x8000, 5);
    contents.chr = nes::pattern(0x2000, 6);
    contents.mirroring = sim::NesMirroring::Horizontal;
    sim::NesCartridge cartridge(sim::nes_board(sim::NesBoardType::Nrom), contents);
    sim::NesFirmwareModel firmware(cartridge);
    // The test cartridge is dropped, and the run goes through this reader, as the file compared
    // below shows.
    cartridge_.reset();
    sim::Reader reader;
    // The label carries the firmware version under test, 403 or 402.
    reader.set_device_label("NES_PCB02_FW" + std::to_string(version));
    reader.set_block_key({1, 2, 3, 4, 5, 6, 7, 8});
    reader.attach(firmware);
    prepare(NesMode::Dump);
    // With no save, byte 6 gets no 0x02 bit, and horizontal mirroring leaves bit 0 clear, giving
    // 02 01 00 00.
    worker().ram_size = 0;
    run();

    QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
    const std::vector<uint8_t> rom = cartridge.rom_image();
    QCOMPARE(file_content(target_), header_of("4E45531A020100000000000000000000") + bytes_of(rom, 0, int(rom.size())));
    // An empty refused list means the firmware model accepted every block the run sent.
    QVERIFY(firmware.refused().empty());
}

void TestThreadNes::dump_failures_write_no_file_data()
{
    QTest::addColumn<QByteArray>("source");   // the script "nrom.nut", empty: the usual one
    QTest::addColumn<QString>("mapper_name");
    QTest::addColumn<int>("prg_size");
    QTest::addColumn<int>("short_cpu");
    QTest::addColumn<int>("short_ppu");
    QTest::addColumn<int>("mirroring");
    QTest::addColumn<QString>("line");

    const QByteArray usual;
    const QString nrom = "nrom.nut";
    // Read error numbers are offsets in the image file. A short read at 0x8100 is 16 header bytes
    // plus 0x100 into PRG, which gives 272.
    QTest::newRow("short PRG read") << usual << nrom << 0x8000 << 0x8100 << -1 << 0x0A << "err Read error : 272";
    // The script catches the short read, but the worker still fails the run.
    QTest::newRow("short read caught by the script")
        << QByteArray("function cpu_dump(d, p, c) { try { cpu_read(d, 0x8000, p); } catch (e) {} }\n"
                      "function ppu_dump(d, p, c) { ppu_read(d, 0, p); }\n")
        << nrom << 0x8000 << 0x8100 << -1 << 0x0A << "err Read error : 272";
    QTest::newRow("short CHR read") << usual << nrom << 0x8000 << -1 << 0x10 << 0x0A
                                    << QStringLiteral("err Read error : %1").arg(16 + 0x8000 + 0x10);
    // An unanswered mirroring read fails at 6, the header byte the mirroring answer goes into.
    QTest::newRow("mirroring unanswered") << usual << nrom << 0x8000 << -1 << -1 << -1 << "err Read error : 6";
    // Scripts that move less than asked fail with both byte counts, here 16384 of 32768.
    QTest::newRow("PRG incomplete")
        << QByteArray("function cpu_dump(d, p, c) { cpu_read(d, 0x8000, p / 2); }\n"
                      "function ppu_dump(d, p, c) { ppu_read(d, 0, p); }\n")
        << nrom << 0x8000 << -1 << -1 << 0x0A << "err Incomplete PRG: moved 16384 of 32768 bytes.";
    QTest::newRow("CHR incomplete")
        << QByteArray("function cpu_dump(d, p, c) { cpu_read(d, 0x8000, p); }\n"
                      "function ppu_dump(d, p, c) {}\n")
        << nrom << 0x8000 << -1 << -1 << 0x0A << "err Incomplete CHR: moved 0 of 8192 bytes.";
    QTest::newRow("PRG failed, CHR good")
        << QByteArray("function cpu_dump(d, p, c) { throw \"no\"; }\n"
                      "function ppu_dump(d, p, c) { ppu_read(d, 0, p); }\n")
        << nrom << 0x8000 << -1 << -1 << 0x0A << "err Script execute error.";
    QTest::newRow("missing script") << usual << "none.nut" << 0x8000 << -1 << -1 << 0x0A
                                    << "err Script fail not exists.";
    QTest::newRow("no script name") << usual << "" << 0x8000 << -1 << -1 << 0x0A << "err Script fail not exists.";
    QTest::newRow("script path too long") << usual << QString(300, 'n') << 0x8000 << -1 << -1 << 0x0A
                                          << "err Script fail not exists.";
    // 256 PRG units do not fit the header's single byte, so the buffer is refused before any read;
    // a PRG size of -1 fails the same way.
    QTest::newRow("PRG beyond the header") << usual << nrom << 256 * 0x4000 << -1 << -1 << 0x0A
                                           << "err Alloc memory failed.";
    QTest::newRow("no PRG size getter") << usual << nrom << -1 << -1 << -1 << 0x0A << "err Alloc memory failed.";
}

void TestThreadNes::dump_failures_write_no_file()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, mapper_name);
    QFETCH(int, prg_size);
    QFETCH(int, short_cpu);
    QFETCH(int, short_ppu);
    QFETCH(int, mirroring);
    QFETCH(QString, line);
    // An empty source keeps the usual nrom.nut.
    if (!source.isEmpty())
        script("nrom.nut", source);
    prepare(NesMode::Dump, prg_size);
    worker().mapper_name = mapper_name;
    model().short_cpu_address = short_cpu;
    model().short_ppu_address = short_ppu;
    model().mirroring = mirroring;
    run();
    verify_failure(line);
    verify_no_file();
    // When the script is missing, the line before the error names the path that was looked for.
    if (line.contains("not exists"))
        QCOMPARE(lines().mid(lines().size() - 2, 1), QStringList{"msg " + folder_ + mapper_name});
}

void TestThreadNes::flash_file_checks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("prg_offset"); // 0: refused with the size error

    // 16 header bytes plus 16384 PRG bytes is 16400; one byte less is refused before the file is
    // read in.
    QTest::newRow("16399 bytes") << image_file(16399, 1, 0, 0, 0) << 0;
    QTest::newRow("16400 bytes") << image_file(16400, 1, 0, 0, 0) << 16;
    QTest::newRow("with CHR") << image_file(16 + 0x4000 + 0x2000, 1, 1, 0, 0) << 16;
    QTest::newRow("longer than announced") << image_file(16 + 0x8000 + 100, 2, 0, 0, 0) << 16;
    QTest::newRow("no magic") << image_file(16400, 1, 0, 0, 0, false) << 0;
    // Zero PRG units, or PRG or CHR reaching past the file's end, fail after the read with the
    // same size error.
    QTest::newRow("no PRG announced") << image_file(16400, 0, 0, 0, 0) << 0;
    QTest::newRow("PRG past the end") << image_file(16400, 2, 0, 0, 0) << 0;
    QTest::newRow("CHR past the end") << image_file(16400, 1, 1, 0, 0) << 0;
    // Bit 0x04 of byte 6 announces a 512-byte trainer, which is skipped, so PRG starts at 16 +
    // 512.
    QTest::newRow("trainer skipped") << image_file(16 + 512 + 0x4000, 1, 0, 0x04, 0) << 16 + 512;
    // With the trainer, 16400 bytes no longer hold 16384 PRG bytes.
    QTest::newRow("trainer, too short") << image_file(16400, 1, 0, 0x04, 0) << 0;
}

void TestThreadNes::flash_file_checks()
{
    QFETCH(QByteArray, file);
    QFETCH(int, prg_offset);
    const QString source = dir_->filePath("a&b<c>.nes"); // shown escaped
    const QString shown = dir_->path() + "/a&amp;b&lt;c&gt;.nes";
    put_file(source, file);
    prepare(NesMode::Flash);
    worker().file_name = source;
    model().cpu[0xE000] = 0xFF; // erased chips
    model().ppu[0] = 0xFF;
    run();

    const QString size_error = "err Load rom file error(size error): " + shown;
    // Files under 16400 bytes fail before the read line is printed.
    if (file.size() < 16400) {
        QCOMPARE(lines(), (QStringList{"ok Start flash cartridge please wait...", size_error}));
        verify_failure(size_error);
        return;
    }
    QStringList expected{"ok Start flash cartridge please wait...", "msg Read rom file " + shown,
                         QStringLiteral("msg Mapper 0,size %1").arg(file.size())};
    // Header faults fail after the mapper line and write nothing to the chips.
    if (prg_offset == 0) {
        QCOMPARE(lines(), expected << size_error);
        verify_failure(size_error);
        QVERIFY(model().writes.empty());
        return;
    }
    // Sizes come from the header: byte 4 times 16 KiB and byte 5 times 8 KiB.
    const int prg = uchar(file[4]) * 0x4000, chr = uchar(file[5]) * 0x2000;
    expected << "msg " + folder_ + "0.nut" << "msg Start erase PRG..." << "msg Erase PRG finish.";
    if (chr)
        expected << "msg Start erase CHR..." << "msg Erase CHR finish.";
    expected << "msg Start flash PRG..." << "msg Flash PRG finish.";
    if (chr)
        expected << "msg Start flash CHR..." << "msg Flash CHR finish.";
    expected << "msg Flash finish.";
    QCOMPARE(lines(), expected);
    QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
    QCOMPARE(bytes_of(model().cpu, 0x8000, prg), file.mid(prg_offset, prg));
    QCOMPARE(bytes_of(model().ppu, 0, chr), file.mid(prg_offset + prg, chr));
    // The worker replaces prepare's sizes with the header's.
    QCOMPARE(worker().prg_size, prg);
    QCOMPARE(worker().chr_size, chr);
}

void TestThreadNes::flash_script_follows_the_mapper_number_data()
{
    QTest::addColumn<int>("byte6");
    QTest::addColumn<int>("byte7");
    QTest::addColumn<QByteArray>("bytes8to15");
    QTest::addColumn<int>("mapper");
    const QByteArray zeros(8, '\0');
    QTest::newRow("4") << 0x41 << 0x00 << zeros << 4;
    // 0x11 and 0x10 give a low nibble of 1 from byte 6 and a high nibble of 1 from byte 7, so 0x11
    // = 17.
    QTest::newRow("17") << 0x11 << 0x10 << zeros << 17;
    // An old dump tool's signature from byte 7 on: not mapper 65.
    QTest::newRow("signed by an old tool") << 0x10 << int('D') << QByteArray("iskDude!") << 1;
}

void TestThreadNes::flash_script_follows_the_mapper_number()
{
    QFETCH(int, byte6);
    QFETCH(int, byte7);
    QFETCH(QByteArray, bytes8to15);
    QFETCH(int, mapper);
    QByteArray file = image_file(16400, 1, 0, byte6, byte7);
    file.replace(8, 8, bytes8to15);
    put_file(target_, file);
    script("4.nut", flash_script); // no 17.nut, no 1.nut
    prepare(NesMode::Flash);
    model().cpu[0xE000] = 0xFF;
    run();
    QCOMPARE(worker().mapper_number, mapper);
    QVERIFY(lines().contains(QStringLiteral("msg Mapper %1,size 16400").arg(mapper)));
    QVERIFY(lines().contains(QStringLiteral("msg %1%2.nut").arg(folder_).arg(mapper)));
    // Of these mappers only 4.nut exists, so rows 17 and 1 still name their script but end with
    // status 0.
    QCOMPARE(log_->events.last(), mapper == 4 ? QStringLiteral("status 1") : QStringLiteral("status 0"));
}

// Cancel is noticed by the erase poll alone, which then fails the script run.
void TestThreadNes::cancel_during_a_never_ending_erase()
{
    put_file(target_, image_file(16400, 1, 0, 0, 0));
    prepare(NesMode::Flash);
    // A value of -1 keeps the PRG erase busy on every poll, so only a cancel can end it.
    model().prg_busy_polls = -1;
    worker().start();
    // The cancel comes only after a few polls, so it is a poll that notices the flag.
    QTRY_VERIFY_WITH_TIMEOUT(model().prg_polls.load() >= 3, run_limit_ms);
    worker().canceled();
    // wait returns true only if the thread ended within the limit.
    QVERIFY(worker().wait(run_limit_ms));
    QCOMPARE(lines().mid(lines().size() - 2),
             (QStringList{"msg Start erase PRG...", "err Script execute error:" + folder_ + "0.nut"}));
    verify_failure("err Script execute error:" + folder_ + "0.nut");
    // The fake clock stands at 1000 per poll, so the polling spends no real time.
    QCOMPARE(fake::clock().now, qint64(1000) * model().prg_polls.load());
}

// The reader that stops answering right after the erase command ends the flash on its own.
void TestThreadNes::reader_gone_during_the_erase()
{
    put_file(target_, image_file(16400, 1, 0, 0, 0));
    prepare(NesMode::Flash);
    // A value of -1 means no poll is ever answered.
    model().silent_polls = -1;
    model().cancel_flag_after_polls = &worker().cancel_flag; // should the polls go on
    model().cancel_after = 100;
    run();
    // The line shows the worker ended the erase on its own, not through the flag that is set after
    // 100 polls.
    verify_failure("err Erase PRG error: the reader stopped answering.");
    QCOMPARE(lines().mid(lines().size() - 2, 1), QStringList{"msg Start erase PRG..."});
    QCOMPARE(fake::clock().now, qint64(1000) * model().prg_polls.load());
}

void TestThreadNes::cancel_stops_a_running_script_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QString>("script"); // loaded by the mode
    QTest::addColumn<QString>("entry");  // the entry point that never returns
    QTest::addColumn<QStringList>("unreached"); // lines of the steps behind it, which never come
    QTest::newRow("dump") << NesMode::Dump << "nrom.nut" << "cpu_dump" << QStringList{"msg Start dump CHR..."};
    QTest::newRow("flash") << NesMode::Flash << "0.nut" << "cpu_flash" << QStringList();
    QTest::newRow("flash, in the erase") << NesMode::Flash << "0.nut" << "cpu_erase"
                                         << QStringList{"msg Erase PRG finish.", "msg Start flash PRG..."};
    QTest::newRow("save read") << NesMode::ReadSave << "nrom.nut" << "ram_dump" << QStringList();
    QTest::newRow("save write") << NesMode::WriteSave << "nrom.nut" << "ram_dump" << QStringList();
}

// A script that loops can be left with Cancel in every operation, not only in a flash's erase
// polls; the next run is not cancelled by it.
void TestThreadNes::cancel_stops_a_running_script()
{
    QFETCH(NesMode, mode);
    QFETCH(QString, script);
    QFETCH(QString, entry);
    QFETCH(QStringList, unreached);
    // The script's text is kept so it can be restored for the second run.
    const QByteArray source = file_content(folder_ + script);
    // The whole script is replaced, so only the endless entry point exists during the first run.
    this->script(script, QStringLiteral("function %1(d, a, b) { while (true) {} }\n").arg(entry).toUtf8());
    // Flash and save write need a source file; dump and save read must create none.
    const QByteArray file = mode == NesMode::Flash ? image_file(16400, 1, 0, 0, 0)
                                                   : bytes_of(nes::pattern(0x2000, 9), 0, 0x2000);
    if (mode == NesMode::Flash || mode == NesMode::WriteSave)
        put_file(target_, file);
    model().cpu[0xE000] = 0xFF; // an erased chip
    prepare(mode);
    worker().start();
    // Waits until the script engine is running, reading the pointer under its mutex.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            std::lock_guard<std::mutex> lock(worker().script_state.mutex);
            return worker().script_state.running_vm != nullptr;
        }(),
        run_limit_ms);
    // The cancel flag alone is looked at only by the erase polls; the window's Cancel also stops the
    // script in the engine.
    worker().canceled();
    // After canceled() alone, the thread is still running 200 ms later.
    QVERIFY(!worker().wait(200));
    // interrupt_script stops the engine, and the run reports this as a script error.
    worker().interrupt_script();
    QVERIFY(worker().wait(run_limit_ms));
    verify_failure("err Script execute error:" + folder_ + script);
    for (const QString &line : unreached)
        QVERIFY2(!lines().contains(line), qPrintable(line));
    // A failed dump or save read leaves no file, and a flash or save write leaves its source as it
    // was.
    if (mode == NesMode::Dump || mode == NesMode::ReadSave)
        verify_no_file();
    else
        QCOMPARE(file_content(target_), file);

    // With the script restored, the same worker runs again and succeeds, so the cancel did not
    // carry over.
    this->script(script, source);
    prepare(mode);
    run();
    QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
    QCOMPARE(log_->statuses.count(), 2);
}

void TestThreadNes::save_read_data()
{
    QTest::addColumn<int>("ram_size");
    QTest::addColumn<int>("short_cpu");
    QTest::addColumn<QString>("line"); // the failure, empty: the save is written

    QTest::newRow("8 KiB") << 0x2000 << -1 << QString();
    // Without a save size the run fails before the script is loaded, with the error as the second
    // line.
    QTest::newRow("no save size") << 0 << -1 << "err Sram size can not null.";
    // A short read at 0x6100 fails at offset 256 of the save.
    QTest::newRow("short read") << 0x2000 << 0x6100 << "err Read error : 256";
    // nrom_script reads 8 KiB, so a 16 KiB save is incomplete.
    QTest::newRow("less than the save size") << 0x4000 << -1 << "err Incomplete SRAM: moved 8192 of 16384 bytes.";
}

void TestThreadNes::save_read()
{
    QFETCH(int, ram_size);
    QFETCH(int, short_cpu);
    QFETCH(QString, line);
    prepare(NesMode::ReadSave);
    worker().ram_size = ram_size;
    model().short_cpu_address = short_cpu;
    run();
    if (!line.isEmpty()) {
        verify_failure(line);
        verify_no_file();
        if (ram_size == 0)
            QCOMPARE(lines(), (QStringList{"ok Start read sram please wait...", line}));
        return;
    }
    const QByteArray save = bytes_of(model().cpu, 0x6000, ram_size);
    QCOMPARE(file_content(target_), save);
    QCOMPARE(lines(), (QStringList{"ok Start read sram please wait...", "msg " + folder_ + "nrom.nut",
                                   "msg Read SRAM...", "msg SRAM read finish.", "msg SRAM CRC: 0x" + crc8(save),
                                   QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)").arg(ram_size).arg(shown_crc(save))}));
    QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
}

void TestThreadNes::save_write_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("verify");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QStringList>("tail"); // the lines after the script's first run
    QTest::addColumn<int>("status");

    // The read-back lines that follow the write when a check runs.
    const QStringList check{"ok Check write...", "msg Read SRAM...", "msg SRAM read finish."};
    QTest::newRow("checked") << 0x2000 << 1 << true << check + QStringList{"ok Check success.", "msg Write finish."} << 1;
    QTest::newRow("no verify getter") << 0x2000 << -1 << true
                                      << check + QStringList{"ok Check success.", "msg Write finish."} << 1;
    // verify 0 skips the read-back, while -1 checks just as 1 does.
    QTest::newRow("not checked") << 0x2000 << 0 << true << QStringList{"msg Write finish."} << 1;
    // Unwritable RAM keeps its bytes, so the check fails, yet Write finish still follows.
    QTest::newRow("check finds other bytes") << 0x2000 << 1 << false
                                             << check + QStringList{"err Check failure.", "msg Write finish."} << 0;
    // The script moves 8 KiB, so a 16 KiB file is incomplete.
    QTest::newRow("less than the file") << 0x4000 << 1 << true
                                        << QStringList{"err Incomplete SRAM: moved 8192 of 16384 bytes."} << 0;
    // A file under 8 KiB is refused before anything is written.
    QTest::newRow("8191 bytes") << 0x1FFF << 1 << true << QStringList() << 0;
}

void TestThreadNes::save_write()
{
    QFETCH(int, size);
    QFETCH(int, verify);
    QFETCH(bool, writable);
    QFETCH(QStringList, tail);
    QFETCH(int, status);
    const QByteArray save = bytes_of(nes::pattern(size_t(size), 9), 0, size);
    put_file(target_, save);
    prepare(NesMode::WriteSave);
    worker().ram_size = 0x8000; // the page's size plays no part
    worker().mapper_number = 4;
    worker().verify = verify;
    model().save_ram_writable = writable;
    run();

    if (size < 0x2000) {
        verify_failure("err Load rom file error(size error): " + target_);
        QVERIFY(model().writes.empty());
        return;
    }
    QStringList expected{"ok Start write sram please wait...",
                         QStringLiteral("msg Read sram file %1(0x%2)").arg(target_, shown_crc(save)),
                         QStringLiteral("msg Mapper 4,size %1").arg(size), "msg " + folder_ + "nrom.nut",
                         "msg Write SRAM...", "msg SRAM write finish."};
    QCOMPARE(lines(), expected + tail);
    QCOMPARE(log_->events.last(), QStringLiteral("status %1").arg(status));
    if (writable)
        QCOMPARE(bytes_of(model().cpu, 0x6000, 0x2000), save.left(0x2000));
    // The check reads the save back in read mode, and mode keeps that value afterwards. For
    // example, the checked row with an 8 KiB file ends in ReadSave, and the not-checked row stays
    // WriteSave.
    QCOMPARE(worker().mode, int(verify != 0 && size == 0x2000 ? NesMode::ReadSave : NesMode::WriteSave));
    QCOMPARE(file_content(target_), save); // the source is left as it was
}

void TestThreadNes::other_modes_print_the_settings_data()
{
    QTest::addColumn<int>("verify");
    QTest::addColumn<QString>("check_line");
    QTest::newRow("verify") << 1 << "msg Check afterwrite.";
    QTest::newRow("no verify") << 0 << "msg Not Check afterwrite.";
}

void TestThreadNes::other_modes_print_the_settings()
{
    QFETCH(int, verify);
    QFETCH(QString, check_line);
    prepare(NesMode(7)); // no operation
    worker().mapper_number = 4;
    worker().verify = verify;
    worker().file_name = "<game>.nes";
    worker().canceled(); // a run starts with the flag cleared
    run();
    // The file name is shown escaped, and P and C show prepare's 32768 and 8192.
    QCOMPARE(log_->events, (QStringList{"msg &lt;game&gt;.nes", "msg MMC:4,P:32768,C:8192", check_line,
                                        "progress 1/1", "status 1"}));
    QCOMPARE(worker().cancel_flag.load(), 0);
}

void TestThreadNes::no_device()
{
    // With no reader present, the run fails at init before printing anything else.
    cartridge_->reader.set_present(false);
    prepare(NesMode::Dump);
    run();
    QCOMPARE(log_->events, (QStringList{"err Device init error.", "progress 1/1", "status 0"}));
}

void TestThreadNes::information_block_from_another_reader_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("block_bytes"); // what the information command leaves readable; -1 all

    const struct {
        const char *name;
        const char *label;
        int bytes;
    } answers[] = {
        {"block cut to 100 bytes", "NES_PCB02_FW403", 100},
        {"block cut before the key", "NES_PCB02_FW402", 600},
        {"SFC reader", "SFC_PCB02_FW400", -1},
        {"NES label without a version", "NES_PCB02_FW", -1},
    };
    const struct {
        NesMode mode;
        const char *name;
    } modes[] = {
        {NesMode::Dump, "dump"},
        {NesMode::Flash, "flash"},
        {NesMode::ReadSave, "save read"},
        {NesMode::WriteSave, "save write"},
    };
    // Every answer is tried with every mode, giving 4 × 4 = 16 rows.
    for (const auto &a : answers) {
        for (const auto &m : modes)
            QTest::addRow("%s, %s", a.name, m.name) << m.mode << QString(a.label) << a.bytes;
    }
}

// Without this reader's version and key the run would take another reader's road (or a fresh
// process's: version 0, no key): the run ends before any other command.
void TestThreadNes::information_block_from_another_reader()
{
    QFETCH(NesMode, mode);
    QFETCH(QString, label);
    QFETCH(int, block_bytes);
    // A good run on a reader at 402 first: its version and key must not serve the next reader.
    cartridge_->reader.set_device_label("NES_PCB02_FW402");
    prepare(NesMode::ReadSave);
    worker().file_name = dir_->filePath("first.sav");
    run();
    QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
    QVERIFY(QFile::remove(worker().file_name));

    const QByteArray source = mode == NesMode::Flash ? image_file(16400 + 0x4000, 2, 0, 0, 0)
                                                     : bytes_of(nes::pattern(0x2000, 9), 0, 0x2000);
    if (mode == NesMode::Flash || mode == NesMode::WriteSave)
        put_file(target_, source);
    model().cpu[0xE000] = 0xFF; // an erased chip
    // The first run's writes are cleared so that any write made by the second run shows up.
    model().writes.clear();
    cartridge_->reader.set_device_label(label.toStdString());
    // Limits how much of the information block the reader returns.
    model().info_block_bytes = block_bytes;
    // The reader log and the worker events are cleared so only the second run is checked.
    cartridge_->reader.clear_log();
    log_->events.clear();
    prepare(mode);
    run();

    QCOMPARE(log_->events, (QStringList{"err Device init error.", "progress 1/1", "status 0"}));
    QVERIFY(model().writes.empty());
    QList<int> nes_commands; // the open's own commands aside
    for (const sim::CommandBlockRecord &block : cartridge_->reader.command_blocks()) {
        // Blocks with 0x0E in byte 1 are collected by their byte 2; only 0x01 may appear.
        if (block.bytes[1] == 0x0E)
            nes_commands << block.bytes[2];
    }
    QCOMPARE(nes_commands, QList<int>{0x01});
    // No reader log entry may name DUMP.ROM.
    for (const sim::LogEntry &e : cartridge_->reader.log())
        QVERIFY(!e.file.endsWith("DUMP.ROM"));
    if (mode == NesMode::Flash || mode == NesMode::WriteSave)
        QCOMPARE(file_content(target_), source);
    else
        verify_no_file();
}

// A write left queued by an earlier operation was meant for that operation's board.
void TestThreadNes::a_run_sends_nothing_queued_before_it()
{
    // This write is queued before the run starts; the dump must finish without it ever reaching
    // the board.
    queue_write(NesWriteKind::Cpu, 0xA001, 0x00);
    prepare(NesMode::Dump);
    run();
    QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
    QVERIFY(model().writes.empty());
}

void TestThreadNes::only_a_dump_refuses_a_mapper_number_beyond_the_header_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<int>("mapper");
    QTest::newRow("256") << NesMode::Dump << 256;
    QTest::newRow("-1") << NesMode::Dump << -1;
    QTest::newRow("largest int") << NesMode::Dump << 0x7FFFFFFF;
    // No header is written: the number only names the page's choice.
    QTest::newRow("save read, 256") << NesMode::ReadSave << 256;
}

// The header holds 8 bits of the mapper number; folded, 256 would read as mapper 0 in the file.
void TestThreadNes::only_a_dump_refuses_a_mapper_number_beyond_the_header()
{
    QFETCH(NesMode, mode);
    QFETCH(int, mapper);
    prepare(mode);
    worker().mapper_number = mapper;
    // The reader log is cleared so the check below sees only this run's traffic.
    cartridge_->reader.clear_log();
    run();
    if (mode != NesMode::Dump) {
        QCOMPARE(log_->events.last(), QStringLiteral("status 1"));
        return;
    }
    // The refusal prints the number as given, then ends like any other failure.
    QCOMPARE(log_->events, (QStringList{QStringLiteral("err Mapper number %1 does not fit the iNES header.").arg(mapper),
                                        "progress 1/1", "status 0"}));
    QVERIFY(cartridge_->reader.log().empty()); // the device was not touched
    verify_no_file();
}

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestThreadNes)
#include "tst_thread_nes.moc"
