// The mapper-script host against the simulated reader, with small inline scripts: the natives'
// checks and transfers, the natives of each mode, the entry points and their lines, the erase polls,
// the script's output, and scripts that misbehave.

#include "test_cartridge.h"
#include "tests/operations/fake_clock.h"
#include "tests/operations/run_deadline.h"
#include "tests/operations/test_files.h"
#include "tests/operations/worker_log.h"

#include "device/device_open.h"
#include "device/nes_command_set.h"
#include "operations/nes/mapper_natives.h"
#include "operations/nes/mapper_script_host.h"
#include "operations/thread_nes.h"
#include "squirrel/sqstdio.h"
#include "tests/sim/nes/nes_command_check.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

// 32 KiB PRG and 8 KiB CHR fill the fixture buffer behind a 16-byte header.
constexpr int fixture_prg_size = 0x8000;
constexpr int fixture_chr_size = 0x2000;
// Passed through unchanged; the expected lines show it as the b argument of cpu_dump, ppu_dump,
// cpu_erase and the save-write ram_dump.
constexpr quint32 fixture_probe_crc = 0xDEADBEEF;

// The entry point a mode calls first that can move data.
QString entry_of_mode(NesMode mode)
{
    // ReadSave, WriteSave and any unknown value all fall to ram_dump.
    switch (mode) {
    case NesMode::Dump: return QStringLiteral("cpu_dump");
    case NesMode::Flash: return QStringLiteral("cpu_flash");
    default: return QStringLiteral("ram_dump");
    }
}

// The mode's first entry point with `body`, and its CHR companion doing nothing.
QString body_script(NesMode mode, const QString &body)
{
    QString source = QStringLiteral("function %1(d, a, b) { %2 }\n").arg(entry_of_mode(mode), body);
    // Dump and flash runs with CHR also call the ppu_ entry point, and a missing one fails the run
    // (see "CHR missing").
    if (mode == NesMode::Dump)
        source += "function ppu_dump(d, a, b) {}\n";
    if (mode == NesMode::Flash)
        source += "function ppu_flash(d, a, b) {}\n";
    return source;
}

// A flash script whose erases send the chip-erase command's last steps.
const char prg_erase_entry_point[] = "function cpu_erase(d, a, b) { cpu_write_flash(d, 0xD555, 0xAA, 0xD555, 0x10); }\n";
// The CHR erase goes through ppu_write, so its blocks differ from the PRG erase's cpu_write_flash
// blocks.
const char chr_erase_entry_point[] = "function ppu_erase(d, a, b) { ppu_write(d, 0x0555, 0xAA, 0x0555, 0x10); }\n";
const char flash_entry_points[] = "function cpu_flash(d, a, b) { show_log(d, \"flashed\"); }\n"
                                  "function ppu_flash(d, a, b) {}\n";

QStringList repeated(const QString &line, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << line;
    return out;
}

} // namespace

// Lets NesMode serve as a QTest data column type.
Q_DECLARE_METATYPE(NesMode)

class TestMapperScriptHost : public QObject {
    Q_OBJECT

private:
    // Each of these is rebuilt by prepare() and dropped by cleanup(); the log goes first because
    // it was built on the worker.
    std::unique_ptr<nes::TestCartridge> cartridge_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ThreadNES> worker_;
    std::unique_ptr<WorkerLog> log_;
    // Owned here; the worker only holds a pointer into it, so its size decides where a transfer
    // counts as outside the buffer.
    std::vector<uchar> buffer_;

    nes::Model &model() { return cartridge_->model; }
    ThreadNES &worker() { return *worker_; }

    // The worker as a dump, flash or save operation leaves it for the host: PRG at 16, CHR behind
    // it, the buffer filled with 0xA5 so that moved bytes show.
    void prepare(NesMode mode, int chr_size = fixture_chr_size, int version = 403)
    {
        // A new reader per test, labelled with the given firmware version; the model comments say
        // short DUMP.ROM reads apply from 403 on.
        cartridge_ = std::make_unique<nes::TestCartridge>(version);
        // Different seeds make CPU and PPU bytes differ, so a comparison shows which space a
        // transfer read.
        model().cpu = nes::pattern(0x10000, 1);
        model().ppu = nes::pattern(0x4000, 2);
        model().cpu[0xE000] = 0xFF; // erased flash chips, unless a test says otherwise
        model().ppu[0] = 0xFF;
        // As the worker starts a run: this reader's version, nothing queued; phi2 sync as a dump
        // with the page's option off sets it.
        QVERIFY(open_device());
        QVERIFY(nes_read_device_info());
        // Removes writes left queued by an earlier test, so model().writes holds only this run's
        // entries.
        clear_nes_write_queue();
        set_phi2_sync(0);
        // Makes dump_file_reads count only the reads made by the run.
        cartridge_->reader.clear_log();

        worker_ = std::make_unique<ThreadNES>();
        log_ = std::make_unique<WorkerLog>(*worker_);
        // The mode is stored as a plain int, which lets unknown_mode_loads_nothing set values that
        // no NesMode names.
        worker().mode = int(mode);
        worker().prg_size = fixture_prg_size;
        worker().chr_size = chr_size;
        worker().probe_crc = fixture_probe_crc;
        buffer_.assign(size_t(16 + fixture_prg_size + chr_size), 0xA5);
        worker().buffer = buffer_.data();
        // PRG data lands just past the 16-byte header and CHR data right after the PRG area. Each
        // transfer advances its own position.
        worker().prg_pos = 16;
        worker().chr_pos = 16 + fixture_prg_size;
        // The progress line reports a position over this total; read_length_is_taken_modulo_65536
        // checks it.
        worker().total_size = int(buffer_.size());
    }

    bool run(const QString &source)
    {
        // Every run rewrites the same file in the mapper folder made by initTestCase.
        const QString path = dir_->filePath("mapper/test.nut");
        put_file(path, source.toUtf8());
        // script_path is a fixed wchar_t array and QString::toWCharArray writes no terminator, so
        // zeroing it first ends a shorter path after a longer one.
        std::fill(std::begin(worker().script_path), std::end(worker().script_path), L'\0');
        path.toWCharArray(worker().script_path);
        const RunDeadline deadline("The script run");
        // True only when the mode's counted entry points all succeeded (see
        // every_counted_entry_point_decides).
        return run_mapper_script(worker());
    }

    QStringList lines() const { return log_->lines(); }

    // Returns the matching lines with the prefix removed, in log order.
    QStringList lines_starting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines())
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        return out;
    }

    // Keeps the model's write order, so tests can compare whole sequences of one command.
    std::vector<nes::Write> writes_of(int command) const
    {
        std::vector<nes::Write> out;
        for (const nes::Write &w : cartridge_->model.writes)
            if (w.command == command)
                out.push_back(w);
        return out;
    }

    // The bool adds as 0 or 1, so this counts the reader's DUMP.ROM file reads; erase polls and
    // dumps both read that file.
    int dump_file_reads() const
    {
        int n = 0;
        for (const sim::LogEntry &e : cartridge_->reader.log())
            n += e.kind == sim::LogEntry::Kind::FileRead && e.file.endsWith("DUMP.ROM");
        return n;
    }

    QByteArray buffer_bytes(int from, int length) const
    {
        return QByteArray(reinterpret_cast<const char *>(buffer_.data()) + from, length);
    }

    QByteArray space_bytes(const std::vector<uint8_t> &space, int from, int length) const
    {
        return QByteArray(reinterpret_cast<const char *>(space.data()) + from, length);
    }

private slots:
    void initTestCase()
    {
        // One temporary folder serves the whole test case; its mapper subfolder holds every script
        // file.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QDir(dir_->path()).mkdir("mapper"));
    }

    // The fake clock makes erase-poll waits instant and lets erase_polls check the time spent as
    // 1000 per poll.
    void init() { fake::install_clock(); }

    void cleanup()
    {
        // Reverse order of creation: the log refers to the worker, and the worker's runs used the
        // cartridge's device.
        log_.reset();
        worker_.reset();
        cartridge_.reset();
        fake::remove_clock();
    }

    // Each _data slot supplies the rows for the test slot of the same name.
    void argument_checks_data();
    void argument_checks();
    void another_workers_pointer_is_refused();
    void natives_of_each_mode_data();
    void natives_of_each_mode();
    void read_length_is_taken_modulo_65536_data();
    void read_length_is_taken_modulo_65536();
    void ppu_read_masks_the_address();
    void cpu_write_queues_pairs_and_flushes();
    void type_error_leaves_the_earlier_pairs_queued();
    void the_run_ends_with_nothing_queued_data();
    void the_run_ends_with_nothing_queued();
    void write_then_read_takes_128_pairs();
    void ppu_wd_reads_cpu_space_like_cpu_wd();
    void set_synphi2_switches_the_sync();
    void natives_work_inside_a_coroutine();
    void entry_points_and_lines_data();
    void entry_points_and_lines();
    void every_counted_entry_point_decides_data();
    void every_counted_entry_point_decides();
    void unknown_mode_loads_nothing_data();
    void unknown_mode_loads_nothing();
    void erase_polls_data();
    void erase_polls();
    void a_failed_erase_is_not_polled_data();
    void a_failed_erase_is_not_polled();
    void print_is_cut_and_never_formats_data();
    void print_is_cut_and_never_formats();
    void output_limit_stops_the_log_data();
    void output_limit_stops_the_log();
    void output_limit_interrupts_an_endless_script_data();
    void output_limit_interrupts_an_endless_script();
    void interrupt_from_another_thread();
    void interrupt_before_the_run_stops_every_machine_until_cleared();
    void transfer_outside_the_buffer_moves_nothing_data();
    void transfer_outside_the_buffer_moves_nothing();
    void transfer_that_fills_the_buffer_to_its_end();
    void short_transfers_are_recorded_data();
    void short_transfers_are_recorded();
    void hostile_scripts_fail_the_run_data();
    void hostile_scripts_fail_the_run();
    void a_script_that_suspends_fails_the_run_data();
    void a_script_that_suspends_fails_the_run();
    void a_suspended_call_leaves_its_frames();
};

void TestMapperScriptHost::argument_checks_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("outcome"); // the error raised, or "passed"

    const QString number = "argument number error";
    const QString type = "argument type error";
    const QString device = "1st argument must be d (userpointer)";
    const QString passed = "passed";

    // Too few arguments is reported before anything else about them.
    QTest::newRow("cpu_read without length") << NesMode::Dump << "cpu_read(d, 0x8000)" << number;
    QTest::newRow("cpu_read float address") << NesMode::Dump << "cpu_read(d, 1.5, 16)" << type;
    QTest::newRow("cpu_read string length") << NesMode::Dump << "cpu_read(d, 0x8000, \"16\")" << type;
    QTest::newRow("cpu_read integer d") << NesMode::Dump << "cpu_read(0, 0x8000, 16)" << device;
    QTest::newRow("cpu_read null d") << NesMode::Dump << "cpu_read(null, 0x8000, 16)" << device;
    // Even with a wrong d, the argument count is checked first and then the types (next row), and
    // only then the pointer.
    QTest::newRow("count before d") << NesMode::Dump << "cpu_read(0, 0x8000)" << number;
    QTest::newRow("types before d") << NesMode::Dump << "cpu_read(0, 1.5, 16)" << type;
    QTest::newRow("cpu_read") << NesMode::Dump << "cpu_read(d, 0x8000, 16)" << passed;
    QTest::newRow("ppu_read bool length") << NesMode::Dump << "ppu_read(d, 0, true)" << type;
    QTest::newRow("cpu_wd without length") << NesMode::Dump << "cpu_wd(d, 0x8000)" << number;
    QTest::newRow("cpu_wd float value") << NesMode::Dump << "cpu_wd(d, 0x8000, 16, 0x8000, 1.0)" << type;
    // The pair values are type-checked before d as well: the float fails even though d is wrong.
    QTest::newRow("pairs before d") << NesMode::Dump << "cpu_wd(0, 0x8000, 16, 0x8000, 1.0)" << type;
    QTest::newRow("cpu_wd integer d") << NesMode::Dump << "cpu_wd(0, 0x8000, 16, 0x8000, 1)" << device;
    // A trailing address without a value is accepted; the complete pairs are used.
    QTest::newRow("cpu_wd unpaired last") << NesMode::Dump << "cpu_wd(d, 0x8000, 16, 0x8000)" << passed;
    QTest::newRow("cpu_write one argument") << NesMode::Dump << "cpu_write(d, 0x8000)" << number;
    // cpu_write and set_synphi2 (below) accept any d, while cpu_read, cpu_wd, show_log and the
    // flash transfers refuse it.
    QTest::newRow("cpu_write d not looked at") << NesMode::Dump << "cpu_write(0, 0x8000, 1)" << passed;
    QTest::newRow("set_synphi2 without flag") << NesMode::Dump << "set_synphi2(d)" << number;
    QTest::newRow("set_synphi2 string") << NesMode::Dump << "set_synphi2(d, \"on\")" << type;
    QTest::newRow("set_synphi2 d not looked at") << NesMode::Dump << "set_synphi2(0, 1)" << passed;
    QTest::newRow("show_log without text") << NesMode::Dump << "show_log(d)" << number;
    // show_log raises its own message for a non-string text rather than the generic type error.
    QTest::newRow("show_log integer") << NesMode::Dump << "show_log(d, 5)" << "show_log:wrong parameter";
    QTest::newRow("show_log integer d") << NesMode::Dump << "show_log(0, \"x\")" << device;

    QTest::newRow("flash_configure three") << NesMode::Flash << "flash_configure(d, 1, 2, 3)" << number;
    QTest::newRow("flash_configure float") << NesMode::Flash << "flash_configure(d, 1, 2, 3, 4.0)" << type;
    // flash_configure also accepts any d.
    QTest::newRow("flash_configure d not looked at") << NesMode::Flash << "flash_configure(0, 1, 2, 3, 4)" << passed;
    QTest::newRow("prg_flash without length") << NesMode::Flash << "prg_flash(d, 0x8000)" << number;
    QTest::newRow("chr_flash string length") << NesMode::Flash << "chr_flash(d, 0, \"1\")" << type;
    QTest::newRow("prg_flash integer d") << NesMode::Flash << "prg_flash(0, 0x8000, 1)" << device;
    QTest::newRow("ppu_write one argument") << NesMode::Flash << "ppu_write(d, 0)" << number;
    QTest::newRow("cpu_write_flash float") << NesMode::Flash << "cpu_write_flash(d, 0x5555, 0.5)" << type;

    QTest::newRow("save read without length") << NesMode::ReadSave << "ram_read_write(d, 0x6000)" << number;
    QTest::newRow("save write float length") << NesMode::WriteSave << "ram_read_write(d, 0x6000, 1.0)" << type;
    QTest::newRow("save write") << NesMode::WriteSave << "ram_read_write(d, 0x6000, 16)" << passed;
}

void TestMapperScriptHost::argument_checks()
{
    QFETCH(NesMode, mode);
    QFETCH(QString, call);
    QFETCH(QString, outcome);
    prepare(mode);
    // The try/catch keeps the run successful, and the caught error or "passed" is logged as a msg
    // line.
    QVERIFY(run(body_script(mode, QStringLiteral("try { %1; show_log(d, \"passed\"); } "
                                                 "catch (e) { show_log(d, e); }")
                                      .arg(call))));
    QVERIFY2(lines().contains("msg " + outcome), qPrintable(lines().join('\n')));
    // A refused call must not advance either buffer position.
    if (outcome != "passed") {
        QCOMPARE(worker().prg_pos, 16);
        QCOMPARE(worker().chr_pos, 16 + fixture_prg_size);
    }
}

// Scripts cannot make user pointers of their own; a host bug or a stale pointer could. Either way
// the pointer is compared, never followed.
void TestMapperScriptHost::another_workers_pointer_is_refused()
{
    prepare(NesMode::Dump);
    // A real worker object, so its address is valid but not the one the VM was created with.
    ThreadNES other;
    // The VM is built by hand because a script has no way to push a foreign user pointer.
    HSQUIRRELVM v = create_script_vm(worker());
    register_native(v, "cpu_read", native_cpu_read);
    // Stack: the cpu_read closure, then the root table as this, then three arguments, so nargs is
    // 4.
    sq_pushroottable(v);
    sq_pushstring(v, "cpu_read", -1);
    QVERIFY(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushuserpointer(v, &other);
    sq_pushinteger(v, 0x8000);
    sq_pushinteger(v, 16);
    QVERIFY(SQ_FAILED(sq_call(v, 4, SQFalse, SQFalse)));
    // Pushes the error raised by the native, so its message can be read at the top of the stack.
    sq_getlasterror(v);
    const SQChar *message = nullptr;
    QVERIFY(SQ_SUCCEEDED(sq_getstring(v, -1, &message)));
    QCOMPARE(QString(message), QStringLiteral("1st argument must be d (userpointer)"));
    sq_close(v);
    // The refused call read nothing from the reader and moved no position.
    QCOMPARE(worker().prg_pos, 16);
    QCOMPARE(dump_file_reads(), 0);
}

void TestMapperScriptHost::natives_of_each_mode_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QStringList>("present");
    QTest::newRow("dump") << NesMode::Dump
                          << QStringList{"cpu_write", "cpu_read", "ppu_read", "cpu_wd", "ppu_wd", "set_synphi2",
                                         "show_log"};
    QTest::newRow("flash") << NesMode::Flash
                           << QStringList{"cpu_write", "ppu_write", "flash_configure", "cpu_write_flash",
                                          "prg_flash", "chr_flash", "show_log"};
    QTest::newRow("save read") << NesMode::ReadSave << QStringList{"cpu_write", "ram_read_write", "show_log"};
    QTest::newRow("save write") << NesMode::WriteSave << QStringList{"cpu_write", "ram_read_write", "show_log"};
}

void TestMapperScriptHost::natives_of_each_mode()
{
    QFETCH(NesMode, mode);
    QFETCH(QStringList, present);
    // All natives of every mode; the script logs those it finds in its root table, in this list's
    // order.
    const QStringList all{"cpu_write", "cpu_read", "ppu_read", "cpu_wd", "ppu_wd", "set_synphi2",
                          "ppu_write", "flash_configure", "cpu_write_flash", "prg_flash", "chr_flash",
                          "ram_read_write", "show_log"};
    prepare(mode);
    QVERIFY(run(body_script(mode, QStringLiteral("foreach (n in [\"%1\"]) if (n in getroottable()) "
                                                 "show_log(d, \"native \" + n);")
                                      .arg(all.join("\", \"")))));
    QCOMPARE(lines_starting("msg native "), present);

    // The mode's table, in registration order, is what the script saw.
    const NativeList natives = natives_of_mode(mode);
    QStringList registered;
    for (int i = 0; i < natives.count; ++i)
        registered << natives.bindings[i].name;
    // The registered table must list the same names in the same order, so this list's order has to
    // match registration order.
    QCOMPARE(registered, present);
}

void TestMapperScriptHost::read_length_is_taken_modulo_65536_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("403") << 403;
    QTest::newRow("402") << 402;
}

void TestMapperScriptHost::read_length_is_taken_modulo_65536()
{
    QFETCH(int, version);
    prepare(NesMode::Dump, fixture_chr_size, version);
    // 0x14000 mod 0x10000 = 0x4000: only 16 KiB are read from 0x8000, and the next buffer byte
    // keeps its 0xA5 fill. Firmware 402 and 403 behave alike.
    QVERIFY(run(body_script(NesMode::Dump, "cpu_read(d, 0x8000, 0x14000);")));
    QCOMPARE(worker().prg_pos, 16 + 0x4000);
    QCOMPARE(buffer_bytes(16, 0x4000), space_bytes(model().cpu, 0x8000, 0x4000));
    QCOMPARE(buffer_.at(16 + 0x4000), uchar(0xA5));
    // The progress line reports the new position over the buffer's total size.
    QVERIFY(log_->progress().contains(QStringLiteral("progress %1/%2").arg(16 + 0x4000).arg(buffer_.size())));
}

void TestMapperScriptHost::ppu_read_masks_the_address()
{
    prepare(NesMode::Dump);
    // 0x4010 is masked to 0x10 inside the 16 KiB PPU space. The bytes go to the CHR position and
    // PRG stays put.
    QVERIFY(run(body_script(NesMode::Dump, "ppu_read(d, 0x4010, 0x20);")));
    QCOMPARE(worker().chr_pos, 16 + fixture_prg_size + 0x20);
    QCOMPARE(worker().prg_pos, 16);
    QCOMPARE(buffer_bytes(16 + fixture_prg_size, 0x20), space_bytes(model().ppu, 0x10, 0x20));
}

void TestMapperScriptHost::cpu_write_queues_pairs_and_flushes()
{
    prepare(NesMode::Dump);
    // The trailing 0xA000 has no value, so only one 0x13 entry is sent, and by the end of the run
    // nothing is left queued.
    QVERIFY(run(body_script(NesMode::Dump, "cpu_write(d, 0x8000, 0, 0xA000);")));
    const std::vector<nes::Write> expected{{0x13, 0x8000, 0}};
    QCOMPARE(model().writes, expected);
    QCOMPARE(pending_write_count(), 0);
}

// The pairs queued before a type error go with the next flush, ahead of its own, or at the end of
// the run: nothing is left for the next one.
void TestMapperScriptHost::type_error_leaves_the_earlier_pairs_queued()
{
    prepare(NesMode::Dump);
    // The first call queues (0x8000, 1) before failing on "x". The second call's flush then sends
    // that pair ahead of its own.
    QVERIFY(run(body_script(NesMode::Dump, "try { cpu_write(d, 0x8000, 1, \"x\", 2); } catch (e) { show_log(d, e); } "
                               "cpu_write(d, 0x9000, 5);")));
    QVERIFY(lines().contains("msg argument type error"));
    QCOMPARE(model().writes, (std::vector<nes::Write>{{0x13, 0x8000, 1}, {0x13, 0x9000, 5}}));

    model().writes.clear();
    // With no later call, the end-of-run flush sends the pair left behind by the failed call.
    QVERIFY(run(body_script(NesMode::Dump, "try { cpu_write(d, 0x8000, 1, \"x\", 2); } catch (e) {}")));
    QCOMPARE(model().writes, (std::vector<nes::Write>{{0x13, 0x8000, 1}}));
    QCOMPARE(pending_write_count(), 0);
}

void TestMapperScriptHost::the_run_ends_with_nothing_queued_data()
{
    QTest::addColumn<QString>("body");       // of cpu_dump, with phi2 sync on
    QTest::addColumn<int>("unplug_after");   // command
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("failure");    // recorded for the worker
    QTest::addColumn<int>("closing_writes"); // entries at 0xA001 that reached the board

    // With phi2 sync on, the first 0xA001 write goes out with the read, and the closing one only
    // through the end-of-run flush: two entries in all.
    QTest::newRow("closing write held by phi2 sync")
        << "cpu_write(d, 0xA001, 0x80); cpu_read(d, 0x6000, 16); cpu_write(d, 0xA001, 0);" << 0 << true
        << QString() << 2;
    // A throwing entry point still has its queued write flushed, though the run fails.
    QTest::newRow("entry point failed behind it") << "cpu_write(d, 0xA001, 0); throw \"no\";" << 0 << false
                                                  << QString() << 1;
    // The bank write unplugs the reader: the closing write cannot follow.
    QTest::newRow("its send fails") << "cpu_wd(d, 0, 0, 0x8000, 1); cpu_write(d, 0xA001, 0);" << 0x13 << false
                                    << "Device write error." << 0;
    // A read of nothing has no command to fail: the lost write still surfaces at the end.
    QTest::newRow("its send fails, then a read of nothing")
        << "cpu_wd(d, 0, 0, 0x8000, 1); cpu_write(d, 0xA001, 0); cpu_read(d, 0x6000, 0);" << 0x13 << false
        << "Device write error." << 0;
}

// phi2 sync holds CPU writes for the next read; the script's last ones have none behind them, and
// the next run may meet another cartridge.
void TestMapperScriptHost::the_run_ends_with_nothing_queued()
{
    QFETCH(QString, body);
    QFETCH(int, unplug_after);
    QFETCH(bool, result);
    QFETCH(QString, failure);
    QFETCH(int, closing_writes);
    // No CHR, so cpu_dump is the only entry point and its writes are the last ones.
    prepare(NesMode::Dump, 0);
    // prepare() turned sync off; this test turns it on after prepare().
    set_phi2_sync(1);
    model().unplug_after_command = unplug_after;

    QCOMPARE(run(body_script(NesMode::Dump, body)), result);

    QCOMPARE(worker().script_state.transfer_failure, failure);
    QCOMPARE(pending_write_count(), 0);
    // The run flushes its writes without turning phi2 sync off.
    QVERIFY(phi2_sync_enabled());
    int at_a001 = 0;
    for (const nes::Write &w : writes_of(0x13))
        at_a001 += w.address == 0xA001;
    QCOMPARE(at_a001, closing_writes);
    // The closing write must be the last entry the board received.
    if (closing_writes > 0)
        QCOMPARE(model().writes.back(), (nes::Write{0x13, 0xA001, 0}));
}

void TestMapperScriptHost::write_then_read_takes_128_pairs()
{
    prepare(NesMode::Dump);
    // More arguments than a call written out may carry: the script builds the argument list.
    QVERIFY(run(body_script(NesMode::Dump, "local args = [this, d, 0x8000, 16]; "
                               "for (local i = 0; i < 130; ++i) args.extend([0x6000 + i, i]); "
                               "cpu_wd.acall(args);")));
    const std::vector<nes::Write> sent = writes_of(0x13);
    // Only the first write_then_read_max_pairs pairs are sent; the rest are dropped without an
    // error.
    QCOMPARE(int(sent.size()), write_then_read_max_pairs);
    for (int i = 0; i < write_then_read_max_pairs; ++i)
        QCOMPARE(sent[size_t(i)], (nes::Write{0x13, 0x6000 + i, i}));
    // The read still runs after the pairs, moving 16 bytes to the PRG position.
    QCOMPARE(worker().prg_pos, 16 + 16);
    QCOMPARE(buffer_bytes(16, 16), space_bytes(model().cpu, 0x8000, 16));
}

void TestMapperScriptHost::ppu_wd_reads_cpu_space_like_cpu_wd()
{
    prepare(NesMode::Dump);
    // ppu_wd reads CPU space into the PRG position, exactly as cpu_wd would, and CHR stays where
    // it was.
    QVERIFY(run(body_script(NesMode::Dump, "ppu_wd(d, 0x8000, 16, 0x8000, 3);")));
    QCOMPARE(writes_of(0x13), (std::vector<nes::Write>{{0x13, 0x8000, 3}}));
    QCOMPARE(worker().prg_pos, 16 + 16);
    QCOMPARE(worker().chr_pos, 16 + fixture_prg_size);
    QCOMPARE(buffer_bytes(16, 16), space_bytes(model().cpu, 0x8000, 16));
}

void TestMapperScriptHost::set_synphi2_switches_the_sync()
{
    prepare(NesMode::Dump);
    // Any nonzero flag enables sync, and the setting outlasts the run, as the next check shows.
    QVERIFY(run(body_script(NesMode::Dump, "set_synphi2(d, 5);")));
    QVERIFY(phi2_sync_enabled());
    QVERIFY(run(body_script(NesMode::Dump, "set_synphi2(d, 0);")));
    QVERIFY(!phi2_sync_enabled());
}

// A script's own threads carry the machine's worker: their natives and prints reach it too.
void TestMapperScriptHost::natives_work_inside_a_coroutine()
{
    prepare(NesMode::Dump);
    QVERIFY(run(body_script(NesMode::Dump,
                            "local t = newthread(function(d) { cpu_read(d, 0x8000, 16); print(\"in thread\"); }); "
                            "t.call(d);")));
    QCOMPARE(worker().prg_pos, 16 + 16);
    QVERIFY(lines().contains("err in thread"));
}

void TestMapperScriptHost::entry_points_and_lines_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<int>("chr_size");
    QTest::addColumn<QStringList>("expected");

    // The a and b each entry point receives follow these lists: dump PRG gets size and probe,
    // erase CHR gets CHR size twice, and flash gets size twice.
    const QString prg = QString::number(fixture_prg_size), chr = QString::number(fixture_chr_size), probe = QString::number(fixture_probe_crc);
    const QStringList dump_prg{"Start dump PRG...", "cpu_dump " + prg + " " + probe, "Dump PRG finish."};
    const QStringList dump_chr{"Start dump CHR...", "ppu_dump " + chr + " " + probe, "Dump CHR finish."};
    const QStringList erase_prg{"Start erase PRG...", "cpu_erase " + prg + " " + probe, "Erase PRG finish."};
    const QStringList erase_chr{"Start erase CHR...", "ppu_erase " + chr + " " + chr, "Erase CHR finish."};
    const QStringList flash_prg{"Start flash PRG...", "cpu_flash " + prg + " " + prg, "Flash PRG finish."};
    const QStringList flash_chr{"Start flash CHR...", "ppu_flash " + chr + " " + chr, "Flash CHR finish."};

    // Without CHR, no ppu_ entry point is called, even though the script defines them all.
    QTest::newRow("dump, no CHR") << NesMode::Dump << 0 << dump_prg;
    QTest::newRow("dump") << NesMode::Dump << fixture_chr_size << dump_prg + dump_chr;
    QTest::newRow("flash, no CHR") << NesMode::Flash << 0 << erase_prg + flash_prg;
    // A flash erases both chips before it flashes either.
    QTest::newRow("flash") << NesMode::Flash << fixture_chr_size << erase_prg + erase_chr + flash_prg + flash_chr;
    // Both save modes call ram_dump with the PRG size as a; only the write passes the probe value
    // as b.
    QTest::newRow("save read") << NesMode::ReadSave << fixture_chr_size
                               << QStringList{"Read SRAM...", "ram_dump " + prg + " " + prg, "SRAM read finish."};
    QTest::newRow("save write") << NesMode::WriteSave << fixture_chr_size
                                << QStringList{"Write SRAM...", "ram_dump " + prg + " " + probe, "SRAM write finish."};
}

void TestMapperScriptHost::entry_points_and_lines()
{
    QFETCH(NesMode, mode);
    QFETCH(int, chr_size);
    QFETCH(QStringList, expected);
    prepare(mode, chr_size);
    QString source;
    // Defines all seven entry points, each logging its name, a and b, so the log shows which were
    // called and in what order.
    for (const char *entry : {"cpu_dump", "ppu_dump", "cpu_erase", "ppu_erase", "cpu_flash", "ppu_flash", "ram_dump"})
        source += QStringLiteral("function %1(d, a, b) { show_log(d, \"%1 \" + a + \" \" + b); }\n").arg(entry);
    QVERIFY(run(source));
    // Anchoring at ^ prefixes every expected line with "msg ".
    QCOMPARE(lines(), QStringList(expected).replaceInStrings(QRegularExpression("^"), "msg "));
}

void TestMapperScriptHost::every_counted_entry_point_decides_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("result");

    const QString good = "function %1(d, a, b) {}\n";
    const QString bad = "function %1(d, a, b) { throw \"no\"; }\n";
    QTest::newRow("both good") << NesMode::Dump << good.arg("cpu_dump") + good.arg("ppu_dump") << true;
    QTest::newRow("PRG failed, CHR good") << NesMode::Dump << bad.arg("cpu_dump") + good.arg("ppu_dump") << false;
    QTest::newRow("PRG good, CHR failed") << NesMode::Dump << good.arg("cpu_dump") + bad.arg("ppu_dump") << false;
    // A missing CHR dump entry point counts as a failure.
    QTest::newRow("CHR missing") << NesMode::Dump << good.arg("cpu_dump") << false;
    QTest::newRow("flash PRG failed") << NesMode::Flash << bad.arg("cpu_flash") + good.arg("ppu_flash") << false;
    // The erase entry points may be left out without failing a flash.
    QTest::newRow("missing erases do not count") << NesMode::Flash << good.arg("cpu_flash") + good.arg("ppu_flash") << true;
    // An empty script fails a save run because ram_dump is missing.
    QTest::newRow("save missing") << NesMode::ReadSave << QString() << false;
}

void TestMapperScriptHost::every_counted_entry_point_decides()
{
    QFETCH(NesMode, mode);
    QFETCH(QString, source);
    QFETCH(bool, result);
    prepare(mode);
    QCOMPARE(run(source), result);
    // The closing line of a step follows whatever its entry point did.
    if (mode == NesMode::Dump)
        QVERIFY(lines().contains("msg Dump CHR finish."));
}

void TestMapperScriptHost::unknown_mode_loads_nothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("4") << 4;
    QTest::newRow("-1") << -1;
}

void TestMapperScriptHost::unknown_mode_loads_nothing()
{
    QFETCH(int, mode);
    prepare(NesMode::Dump);
    worker().mode = mode;
    // The script is never loaded, since its print would have added a line; only the host's own
    // line appears.
    QVERIFY(!run("print(\"loaded\");\n"));
    QCOMPARE(lines(), QStringList{"msg Unknow operate!"});
}

void TestMapperScriptHost::erase_polls_data()
{
    QTest::addColumn<int>("chr_size");
    QTest::addColumn<int>("prg_busy");
    QTest::addColumn<int>("chr_busy");
    QTest::addColumn<int>("silent");      // polls that deliver nothing, in runs; -1: all of them
    QTest::addColumn<int>("cancel_after"); // polls of one chip
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("prg_polls");
    QTest::addColumn<int>("chr_polls");
    QTest::addColumn<QString>("failure"); // recorded for the worker

    const QString gone = "Erase PRG error: the reader stopped answering.";
    // No CHR: one poll at 0xE000 finds 0xFF and ends the erase after 1000 clock units.
    QTest::newRow("erased at once") << 0 << 0 << 0 << 0 << 1000 << true << 1 << 0 << QString();
    // A chip busy for n polls takes n + 1 polls: 3 busy polls give 4 and 2 give 3, so the clock
    // reads 7000.
    QTest::newRow("busy for 3 polls") << fixture_chr_size << 3 << 2 << 0 << 1000 << true << 4 << 3 << QString();
    // Cancel after 5 polls ends a PRG erase that never finishes; a cancel records no transfer
    // failure.
    QTest::newRow("PRG never erased") << fixture_chr_size << -1 << 0 << 0 << 5 << false << 5 << 0 << QString();
    // PRG is done after its first poll, and CHR is cancelled after its own 5 polls.
    QTest::newRow("CHR never erased") << fixture_chr_size << 0 << -1 << 0 << 5 << false << 1 << 5 << QString();
    // With no answers at all, five silent polls end the run with the recorded failure.
    QTest::newRow("reader gone") << 0 << 0 << 0 << -1 << 1000 << false << 5 << 0 << gone;
    // Four silent polls, then the answered fifth finds the chip erased.
    QTest::newRow("silent 4 polls, then erased") << 0 << 0 << 0 << 4 << 1000 << true << 5 << 0 << QString();
    // Four silent polls, a busy answer, four more...: never five in a row, so only Cancel ends it.
    QTest::newRow("silent runs between busy answers") << 0 << -1 << 0 << 4 << 12 << false << 12 << 0 << QString();
}

void TestMapperScriptHost::erase_polls()
{
    QFETCH(int, chr_size);
    QFETCH(int, prg_busy);
    QFETCH(int, chr_busy);
    QFETCH(int, silent);
    QFETCH(int, cancel_after);
    QFETCH(bool, result);
    QFETCH(int, prg_polls);
    QFETCH(int, chr_polls);
    QFETCH(QString, failure);
    prepare(NesMode::Flash, chr_size);
    model().prg_busy_polls = prg_busy;
    model().chr_busy_polls = chr_busy;
    model().silent_polls = silent;
    // The model sets the worker's own cancel flag, as the Cancel button would.
    model().cancel_flag_after_polls = &worker().cancel_flag;
    model().cancel_after = cancel_after;
    const std::vector<uchar> before = buffer_;

    QCOMPARE(run("function cpu_flash(d, a, b) {}\nfunction ppu_flash(d, a, b) {}\n"), result);
    QCOMPARE(model().prg_polls.load(), prg_polls);
    QCOMPARE(model().chr_polls.load(), chr_polls);
    // Every poll, answered or not, moves the fake clock by 1000.
    QCOMPARE(fake::clock().now, qint64(1000) * (prg_polls + chr_polls));
    QVERIFY(buffer_ == before); // the polls read into their own buffer
    QCOMPARE(worker().script_state.transfer_failure, failure);
    if (!result) {
        // A failed poll ends the run at once; the worker writes the line it ends with.
        QVERIFY(lines().last().startsWith("msg Start erase"));
        QVERIFY(!lines().contains("msg Start flash PRG..."));
    }
}

void TestMapperScriptHost::a_failed_erase_is_not_polled_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("lost_command"); // the first write carrying a block of it fails; 0: none
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("prg_polls");
    QTest::addColumn<QString>("failure"); // recorded for the worker
    QTest::addColumn<QString>("chip");    // whose erase failed; empty: none

    const QString flash = QString::fromLatin1(flash_entry_points);
    const QString chr_erase = QString::fromLatin1(chr_erase_entry_point);
    const QString sound = QString::fromLatin1(prg_erase_entry_point) + chr_erase + flash;
    const QString lost = "Device write error.";
    // The chips read 0xFF at the poll address: a poll would take them for erased.
    QTest::newRow("erase commands sent") << sound << 0 << true << 1 << QString() << QString();
    // Refusing the first write carrying 0x06 loses the cpu_write_flash erase, so PRG is never
    // polled.
    QTest::newRow("PRG erase command lost") << sound << 0x06 << false << 0 << lost << "PRG";
    QTest::newRow("PRG erase command lost, error caught")
        << "function cpu_erase(d, a, b) { try { cpu_write_flash(d, 0xD555, 0x10); } catch (e) {} }\n" + chr_erase + flash
        << 0x06 << false << 0 << lost << "PRG";
    // A PRG erase that throws fails with no transfer failure recorded.
    QTest::newRow("PRG erase raised an error")
        << "function cpu_erase(d, a, b) { throw \"no\"; }\n" + chr_erase + flash << 0 << false << 0 << QString()
        << "PRG";
    // PRG erases and is polled once. Losing the ppu_write block carrying 0x08 then fails the CHR
    // erase before any CHR poll.
    QTest::newRow("CHR erase command lost") << sound << 0x08 << false << 1 << lost << "CHR";
}

// The chip was never told to erase: no poll, nothing programmed, a line that says why; the next
// flash, with the reader taking every write, goes through.
void TestMapperScriptHost::a_failed_erase_is_not_polled()
{
    QFETCH(QString, source);
    QFETCH(int, lost_command);
    QFETCH(bool, result);
    QFETCH(int, prg_polls);
    QFETCH(QString, failure);
    QFETCH(QString, chip);
    prepare(NesMode::Flash);
    if (lost_command != 0) {
        // Refuses a command write only when its blocks carry the row's command.
        cartridge_->reader.refuse_command_write_where([lost_command](const uint8_t *data, size_t length) {
            return sim::nes_write_carries(data, length, uint8_t(lost_command));
        });
    }

    QCOMPARE(run(source), result);
    QCOMPARE(model().prg_polls.load(), prg_polls);
    QCOMPARE(worker().script_state.transfer_failure, failure);
    if (!result) {
        QCOMPARE(model().chr_polls.load(), 0);
        // The failing chip's erase ends the log with an err line that names the chip.
        QCOMPARE(lines().last(), "err Erase " + chip + " error: the erase command did not reach the reader.");
        QVERIFY(!lines().contains("msg Start flash PRG..."));
        // Neither 0x09 nor 0x0A was sent, so nothing was programmed.
        QVERIFY(writes_of(0x09).empty() && writes_of(0x0A).empty());
    } else {
        QVERIFY(lines().contains("msg flashed"));
    }

    // The refusal covered only the first matching write, so this second run in the same worker
    // erases, polls once and flashes.
    log_->events.clear();
    model().prg_polls = 0;
    QVERIFY(run(QString::fromLatin1(prg_erase_entry_point) + chr_erase_entry_point + flash_entry_points));
    QCOMPARE(model().prg_polls.load(), 1);
    QVERIFY(lines().contains("msg flashed"));
}

void TestMapperScriptHost::print_is_cut_and_never_formats_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("line");

    // 1500 characters are cut to 1023.
    QTest::newRow("1500 characters") << "local s = \"\"; for (local i = 0; i < 1500; ++i) s += \"x\"; print(s)"
                                     << "err " + QString(1023, 'x');
    // The cut counts characters, so 1500 two-byte UTF-8 characters also keep 1023.
    QTest::newRow("wide characters") << "local s = \"\"; for (local i = 0; i < 1500; ++i) s += \"\u00e9\"; print(s)"
                                     << "err " + QString(1023, QChar(0xE9));
    // Percent signs are printed as given, never taken as a format.
    QTest::newRow("percent signs") << "print(\"%s %d %n %%\")" << "err %s %d %n %%";
    QTest::newRow("show_log as is") << "show_log(d, \"%s %n\")" << "msg %s %n";
    // print escapes markup characters before writing its line.
    QTest::newRow("markup escaped") << "print(\"<b>&\")" << "err &lt;b&gt;&amp;";
}

void TestMapperScriptHost::print_is_cut_and_never_formats()
{
    QFETCH(QString, statement);
    QFETCH(QString, line);
    // No CHR, so the print's line sits between the PRG step's two lines.
    prepare(NesMode::Dump, 0);
    QVERIFY(run(body_script(NesMode::Dump, statement + ";")));
    QCOMPARE(lines(), (QStringList{"msg Start dump PRG...", line, "msg Dump PRG finish."}));
}

void TestMapperScriptHost::output_limit_stops_the_log_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("line");
    QTest::newRow("print") << "print(\"x\")" << "err x";
    QTest::newRow("show_log") << "show_log(d, \"x\")" << "msg x";
}

void TestMapperScriptHost::output_limit_stops_the_log()
{
    QFETCH(QString, statement);
    QFETCH(QString, line);
    prepare(NesMode::Dump, 0);
    // 50 more lines than the limit; the run's result is not checked here.
    run(body_script(NesMode::Dump, QStringLiteral("for (local i = 0; i < %1; ++i) %2;")
                           .arg(script_output_line_limit + 50)
                           .arg(statement)));
    QStringList expected{"msg Start dump PRG..."};
    // Exactly the limit's worth of lines, then one limit line, and nothing from the script
    // afterwards.
    expected << repeated(line, script_output_line_limit) << "err Script output limit reached."
             << "msg Dump PRG finish.";
    QCOMPARE(lines(), expected);
}

void TestMapperScriptHost::output_limit_interrupts_an_endless_script_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("line");
    QTest::newRow("print") << "print(\"x\")" << "err x";
    QTest::newRow("show_log") << "show_log(d, \"x\")" << "msg x";
    // Catching errors inside the loop does not keep the script running past the limit.
    QTest::newRow("print, errors caught") << "try { print(\"x\"); } catch (e) {}" << "err x";
}

// The error report of the interrupt is output past the limit too: only the host's lines follow.
void TestMapperScriptHost::output_limit_interrupts_an_endless_script()
{
    QFETCH(QString, statement);
    QFETCH(QString, line);
    prepare(NesMode::Dump, 0);
    // The endless loop ends only because the host stops the script at the limit, and the run
    // fails.
    QVERIFY(!run(body_script(NesMode::Dump, QStringLiteral("while (true) %1;").arg(statement))));
    QStringList expected{"msg Start dump PRG..."};
    expected << repeated(line, script_output_line_limit) << "err Script output limit reached."
             << "msg Dump PRG finish.";
    QCOMPARE(lines(), expected);
}

// What Cancel and the window closing do while a script runs: the entry points behind the
// interrupted one are not called.
void TestMapperScriptHost::interrupt_from_another_thread()
{
    prepare(NesMode::Dump);
    // Waits, under the state's mutex, until a machine is running, then waits 50 ms more so the
    // loop is underway before interrupting.
    std::thread closing([this] {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(worker().script_state.mutex);
                if (worker().script_state.running_vm)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        worker().interrupt_script();
    });
    // The try/catch in the loop checks that the interrupt is not caught by the script.
    const bool result = run(body_script(NesMode::Dump, "while (true) { try { local a = [1]; } catch (e) {} }"));
    {
        // A join that never returned would hang the test; the deadline covers it.
        const RunDeadline deadline("The interrupting thread");
        closing.join();
    }
    QVERIFY(!result);
    QVERIFY2(!lines().filter("AN ERROR HAS OCCURED [interrupted]").isEmpty(), qPrintable(lines().join('\n')));
    // The interrupted step still gets its finish line, and the CHR step never starts.
    QCOMPARE(lines().last(), QStringLiteral("msg Dump PRG finish."));
    QVERIFY(!lines().contains("msg Start dump CHR..."));
    // The running machine is unregistered once the run is over.
    QVERIFY(worker().script_state.running_vm == nullptr);
}

void TestMapperScriptHost::interrupt_before_the_run_stops_every_machine_until_cleared()
{
    prepare(NesMode::Dump, 0);
    const QString good = body_script(NesMode::Dump, "show_log(d, \"ran\");");
    // Interrupting before any machine exists makes the following runs fail at load, until
    // clear_script_interrupt resets it.
    worker().interrupt_script();
    QVERIFY(!run(good));
    QCOMPARE(lines().last(), QStringLiteral("err dump core script error\n"));
    QVERIFY(!run(good));
    QVERIFY(!lines().contains("msg ran"));
    clear_script_interrupt(worker());
    QVERIFY(run(good));
    QVERIFY(lines().contains("msg ran"));
}

void TestMapperScriptHost::transfer_outside_the_buffer_moves_nothing_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QString>("call");
    // room is the whole buffer: header, PRG and CHR.
    const int room = 16 + fixture_prg_size + fixture_chr_size;
    // PRG reads are bounded by the buffer's end rather than by the PRG size: room - 16 + 1 bytes
    // from position 16 is one byte too many.
    QTest::newRow("cpu_read") << NesMode::Dump << QStringLiteral("cpu_read(d, 0x8000, %1)").arg(room - 16 + 1);
    // From the CHR position, 0x2000 bytes reach the end, and one more does not fit.
    QTest::newRow("ppu_read") << NesMode::Dump << QStringLiteral("ppu_read(d, 0, %1)").arg(fixture_chr_size + 1);
    QTest::newRow("cpu_wd") << NesMode::Dump << QStringLiteral("cpu_wd(d, 0x8000, %1, 0x8000, 1)").arg(room - 16 + 1);
    QTest::newRow("chr_flash") << NesMode::Flash << QStringLiteral("chr_flash(d, 0, %1)").arg(fixture_chr_size + 1);
    // 0xFFFF bytes exceed the whole buffer.
    QTest::newRow("prg_flash") << NesMode::Flash << QStringLiteral("prg_flash(d, 0x8000, 0xFFFF)");
    QTest::newRow("save read") << NesMode::ReadSave << QStringLiteral("ram_read_write(d, 0x6000, 0xFFFF)");
    QTest::newRow("save write") << NesMode::WriteSave << QStringLiteral("ram_read_write(d, 0x6000, 0xFFFF)");
}

void TestMapperScriptHost::transfer_outside_the_buffer_moves_nothing()
{
    QFETCH(NesMode, mode);
    QFETCH(QString, call);
    prepare(mode);
    const std::vector<uchar> before = buffer_;
    // An out-of-buffer transfer fails the run, not just the call.
    QVERIFY(!run(body_script(mode, call + ";")));
    QVERIFY2(lines().filter("transfer outside the buffer").size() == 1, qPrintable(lines().join('\n')));
    QCOMPARE(worker().prg_pos, 16);
    QCOMPARE(worker().chr_pos, 16 + fixture_prg_size);
    QVERIFY(buffer_ == before);
    // The flash run's two erase polls (PRG and CHR) are the only DUMP.ROM reads; the refused
    // transfer made none.
    QCOMPARE(dump_file_reads(), mode == NesMode::Flash ? 2 : 0); // the flash's erase polls only
    // Even cpu_wd's pair stays unsent when its read is refused.
    QVERIFY(model().writes.empty());
}

void TestMapperScriptHost::transfer_that_fills_the_buffer_to_its_end()
{
    prepare(NesMode::Dump);
    QVERIFY(run(body_script(NesMode::Dump,
                            QStringLiteral("cpu_read(d, 0x8000, %1); ppu_read(d, 0, %2);").arg(fixture_prg_size).arg(fixture_chr_size))));
    QCOMPARE(worker().prg_pos, 16 + fixture_prg_size);
    QCOMPARE(worker().chr_pos, 16 + fixture_prg_size + fixture_chr_size);
    QCOMPARE(buffer_bytes(16 + fixture_prg_size, fixture_chr_size), space_bytes(model().ppu, 0, fixture_chr_size));
}

void TestMapperScriptHost::short_transfers_are_recorded_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("short_cpu");
    QTest::addColumn<int>("short_ppu");
    QTest::addColumn<int>("unplug_after");
    QTest::addColumn<QString>("failure");

    // Dump and flash offsets count in the image, header included; save offsets in the save file.
    QTest::newRow("dump PRG") << NesMode::Dump << "cpu_read(d, 0x8000, 0x1000)" << 0x8100 << -1 << 0
                              << "Read error : 272";
    // A CHR short read is offset by the header and PRG: 16 + 0x8000 + 0x10.
    QTest::newRow("dump CHR") << NesMode::Dump << "ppu_read(d, 0, 0x100)" << -1 << 0x10 << 0
                              << QStringLiteral("Read error : %1").arg(16 + fixture_prg_size + 0x10);
    // Only the first failure is kept; the later CHR short read does not overwrite it.
    QTest::newRow("first one kept") << NesMode::Dump << "cpu_read(d, 0x8000, 0x1000); ppu_read(d, 0, 0x100)" << 0x8100
                                    << 0x10 << 0 << "Read error : 272";
    // Save offsets have no header: 0x100 bytes read gives 256.
    QTest::newRow("save read") << NesMode::ReadSave << "ram_read_write(d, 0x6000, 0x1000)" << 0x6100 << -1 << 0
                               << "Read error : 256";
    // The reader is unplugged after the first 0x09 block, so the second prg_flash fails at 16 + 16
    // = 32.
    QTest::newRow("flash write lost") << NesMode::Flash << "prg_flash(d, 0x8000, 16); prg_flash(d, 0x8010, 16)" << -1
                                      << -1 << 0x09 << "Flash error : 32";
    // The first 16-byte save write goes through and the second fails at 16.
    QTest::newRow("save write lost") << NesMode::WriteSave
                                     << "ram_read_write(d, 0x6000, 16); ram_read_write(d, 0x6010, 16)" << -1 << -1
                                     << 0x05 << "Write error : 16";
    // A bank write that never reached the board would make the next read look at the wrong bank.
    QTest::newRow("bank write lost") << NesMode::Dump << "cpu_write(d, 0x8000, 1); cpu_write(d, 0x8000, 2)" << -1 << -1
                                     << 0x13 << "Device write error.";
    // The reader goes away after the first 0x0B block, so the second flash_configure fails.
    QTest::newRow("flash setup lost") << NesMode::Flash
                                      << "flash_configure(d, 1, 2, 3, 4); flash_configure(d, 1, 2, 3, 4)" << -1 << -1
                                      << 0x0B << "Device write error.";
}

// The script may catch the error; the failure stays recorded for the worker all the same.
void TestMapperScriptHost::short_transfers_are_recorded()
{
    QFETCH(NesMode, mode);
    QFETCH(QString, calls);
    QFETCH(int, short_cpu);
    QFETCH(int, short_ppu);
    QFETCH(int, unplug_after);
    QFETCH(QString, failure);
    prepare(mode);
    model().short_cpu_address = short_cpu;
    model().short_ppu_address = short_ppu;
    model().unplug_after_command = unplug_after;
    QString body;
    // Each call is wrapped in its own try/catch, so every call runs and logs its error.
    for (const QString &call : calls.split("; "))
        body += QStringLiteral("try { %1; } catch (e) { show_log(d, e); } ").arg(call);
    run(body_script(mode, body));
    QCOMPARE(worker().script_state.transfer_failure, failure);
    // The message the script caught is the same text as the recorded failure.
    QVERIFY(lines().contains("msg " + failure));
}

void TestMapperScriptHost::hostile_scripts_fail_the_run_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("reported"); // the error handlers wrote lines of their own

    // Fails to compile, so no entry point runs, and the compiler's handler writes lines of its
    // own.
    QTest::newRow("syntax error") << "function cpu_dump(d, a, b) { show_log(d, \"x\" }\n" << false << true;
    QTest::newRow("error at top level") << "local x = null; x.call();\n" << false << true;
    // The thrown percent signs must reach the log without being taken as a format.
    QTest::newRow("throw at top level") << "throw \"%s%s%n\";\n" << false << true;
    QTest::newRow("error in the entry point") << "function cpu_dump(d, a, b) { return a.b.c; }\n" << true << true;
    // The stack overflow fails the run without any err line of its own.
    QTest::newRow("endless recursion") << "function f(n) { return f(n + 1) + 1; }\n"
                                          "function cpu_dump(d, a, b) { f(0); }\n"
                                       << true << false;
    QTest::newRow("huge array") << "function cpu_dump(d, a, b) { local x = array(1 << 40); }\n" << true << true;
    // Passing a native where d belongs is refused like any other wrong d.
    QTest::newRow("native passed around") << "function cpu_dump(d, a, b) { cpu_read(cpu_read, d, 16); }\n"
                                          << true << true;
}

void TestMapperScriptHost::hostile_scripts_fail_the_run()
{
    QFETCH(QString, source);
    QFETCH(bool, loads);
    QFETCH(bool, reported);
    // No CHR, so cpu_dump alone decides the run.
    prepare(NesMode::Dump, 0);
    QVERIFY(!run(source));
    const QStringList l = lines();
    QVERIFY(!l.isEmpty());
    if (loads) {
        QCOMPARE(l.first(), QStringLiteral("msg Start dump PRG..."));
        QCOMPARE(l.last(), QStringLiteral("msg Dump PRG finish."));
    } else {
        QCOMPARE(l.last(), QStringLiteral("err dump core script error\n"));
        QVERIFY(!l.contains("msg Start dump PRG..."));
    }
    // err lines other than the load failure's exist exactly when the row says the handlers
    // reported.
    QCOMPARE(l.filter(QRegularExpression("^err (?!dump core)")).isEmpty(), !reported);
    // No failing script may move the PRG position.
    QCOMPARE(worker().prg_pos, 16);
}

void TestMapperScriptHost::a_script_that_suspends_fails_the_run_data()
{
    QTest::addColumn<NesMode>("mode");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("expected"); // every line of the run

    const QString ppu_dump = "function ppu_dump(d, a, b) { show_log(d, \"ppu_dump ran\"); }\n";
    const QString suspended = "err The script suspended in %1 instead of returning.";
    // Nothing after suspend() runs, and neither does ppu_dump: the PRG step's finish line ends the
    // log.
    QTest::newRow("entry point")
        << NesMode::Dump
        << "function cpu_dump(d, a, b) { show_log(d, \"before\"); suspend(); show_log(d, \"after\"); }\n" + ppu_dump
        << QStringList{"msg Start dump PRG...", "msg before", suspended.arg("cpu_dump"), "msg Dump PRG finish."};
    // A suspend inside a generator the entry point resumes also counts as the entry point
    // suspending.
    QTest::newRow("in a generator the entry point steps")
        << NesMode::Dump
        << "function steps() { suspend(); yield 1; }\n"
           "function cpu_dump(d, a, b) { local g = steps(); resume g; show_log(d, \"after\"); }\n" + ppu_dump
        << QStringList{"msg Start dump PRG...", suspended.arg("cpu_dump"), "msg Dump PRG finish."};
    QTest::newRow("last entry point")
        << NesMode::Dump << "function cpu_dump(d, a, b) {}\nfunction ppu_dump(d, a, b) { suspend(); }\n"
        << QStringList{"msg Start dump PRG...", "msg Dump PRG finish.", "msg Start dump CHR...",
                       suspended.arg("ppu_dump"), "msg Dump CHR finish."};
    // Nothing is polled on top of the suspended frames.
    QTest::newRow("erase entry point")
        << NesMode::Flash
        << "function cpu_erase(d, a, b) { suspend(); }\nfunction cpu_flash(d, a, b) { show_log(d, \"flashed\"); }\n"
        << QStringList{"msg Start erase PRG...", suspended.arg("cpu_erase")};
    // Suspending at top level fails the load, so no entry point runs.
    QTest::newRow("top-level code")
        << NesMode::Dump << "suspend();\nfunction cpu_dump(d, a, b) {}\nfunction ppu_dump(d, a, b) {}\n"
        << QStringList{suspended.arg("its top-level code"), "err dump core script error\n"};
}

// Its frames are still on the machine: no entry point may run on top of them, and the machine,
// closed as it is, leaves nothing to the next run.
void TestMapperScriptHost::a_script_that_suspends_fails_the_run()
{
    QFETCH(NesMode, mode);
    QFETCH(QString, source);
    QFETCH(QStringList, expected);
    prepare(mode);
    QVERIFY(!run(source));
    QCOMPARE(lines(), expected);
    // No erase poll ran on top of the suspended frames.
    QCOMPARE(model().prg_polls.load(), 0);

    log_->events.clear();
    // The same worker runs a good script next, so the failed run left nothing behind.
    QVERIFY(run(body_script(mode, "show_log(d, \"next run\");")));
    QVERIFY(lines().contains("msg next run"));
}

// The suspended frames own the stack above the call: woken up, the entry point goes on with its
// arguments and locals as they were.
void TestMapperScriptHost::a_suspended_call_leaves_its_frames()
{
    prepare(NesMode::Dump);
    const QString path = dir_->filePath("mapper/suspends.nut");
    put_file(path, "function cpu_dump(d, a, b) { local c = a * b; local woken = suspend(); "
                   "show_log(d, \"woken \" + woken + \" \" + a + \" \" + b + \" \" + c); }\n");
    // Built by hand so that the suspended machine can be woken afterwards, which a normal run does
    // not allow.
    HSQUIRRELVM v = create_script_vm(worker());
    // Closes the machine on every way out, including a failing QVERIFY's early return.
    const std::unique_ptr<SQVM, void (*)(HSQUIRRELVM)> closing(v, sq_close);
    register_native(v, "show_log", native_show_log);
    // Runs the file's top level without keeping a return value, and with error printing on.
    QVERIFY(SQ_SUCCEEDED(sqstd_dofile(v, path.toUtf8().constData(), SQFalse, SQTrue)));
    const SQInteger top = sq_gettop(v);
    // a = 6 and b = 7, so c = 42.
    const SQInteger integers[2] = {6, 7};

    // A negative result means the call did not return; the machine is left suspended with nothing
    // logged.
    QVERIFY(call_script_function(v, "cpu_dump", &worker(), 2, integers) < 0);
    QCOMPARE(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    QVERIFY(lines().isEmpty());
    sq_pushinteger(v, 5);
    // resumedret is set, so the 5 pushed above becomes suspend()'s value, and the entry point runs
    // to its end.
    QVERIFY(SQ_SUCCEEDED(sq_wakeupvm(v, SQTrue, SQFalse, SQTrue, SQFalse)));
    QCOMPARE(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    QCOMPARE(lines(), QStringList{"msg woken 5 6 7 42"});
    // Drops whatever the woken call left above the saved top.
    sq_settop(v, top);
}

// A QCoreApplication without a GUI is enough for these tests.
QTEST_GUILESS_MAIN(TestMapperScriptHost)
#include "tst_mapper_script_host.moc"
