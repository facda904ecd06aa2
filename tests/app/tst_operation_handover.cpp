// The window's hand-over of each operation to its worker: the dialogs, what each worker is filled
// with, the wait for a worker still finishing, the device report ahead of Info and Update.

#include "window_probe.h"

#include "app/main_tab.h"
#include "app/pages/mapper_list.h"
#include "app/pages/sfc_page.h"
#include "app/settings.h"
#include "app/system_table.h"
#include "operations/dump_thread.h"
#include "operations/flash_thread.h"
#include "operations/read_thread.h"
#include "operations/sram_thread.h"
#include "operations/thread_nes.h"
#include "operations/update_thread.h"
#include "tests/sim/sim_reader.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using window_probe::console_lines;
using window_probe::finish_workers_in_time;
using window_probe::locked;
using window_probe::ScriptedChooser;
using window_probe::unlocked;

namespace {

// Each fake driver function returns 0. For an init that means not ready, so a run that calls it
// ends with "e:Device init error." and "e:>Operation failure.". The chunk functions have separate
// bodies so that each entry slot holds its own address and the pointer checks can tell the slots
// apart.
int init_not_ready() { return 0; }
int chunk_nothing(int, uchar *, int) { return 0; }
int other_chunk_nothing(int, uchar *, int) { return 0; }
int write_nothing(int, uchar *, int) { return 0; }
int flash_nothing(int, uchar *, int) { return 0; }
int update_nothing() { return 0; }
int step_nothing(int, int, int) { return 0; }
void info_silent() {}

// A ROM init that holds the dump until the test lets it go.
QSemaphore init_entered;
// init_entered gets one permit each time gated_init starts, and init_release holds every caller
// until a test releases it. second_handed_over tells the scope guard whether the second chooser
// already released the first run.
QSemaphore init_release;
bool second_handed_over = false;

// Each call takes exactly one release permit. So the chooser's release(2) frees the held first run
// and lets the second run pass straight through.
int gated_init()
{
    init_entered.release();
    init_release.acquire();
    return 0;
}

// The fields go in ZuraziInfo's declared order, with all filters and functions in the SFC style.
// Whatever id it is given, the window greets the entry with changed_line, as the cancelled-dialog
// rows with an NES/FC id show.
ZuraziInfo fake_entry(int id, InitFunction rom_init = init_not_ready, InfoFunction info = info_silent)
{
    return ZuraziInfo{ id, ":/images/sfc.png", "SFC", "", info, rom_init, chunk_nothing,
                       "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)", init_not_ready, other_chunk_nothing,
                       write_nothing, "SFC/SNES save (*.srm);;All files (*.*)", init_not_ready,
                       flash_nothing, update_nothing, step_nothing };
}

// This is the only console line a fresh window shows for a fake entry. Tests that compare the
// whole console start their list with it.
const QString changed_line = QStringLiteral("o:Changed to SFC");

// The NES entry's information handler increments this counter. nes_entry_info_is_its_own sets it
// to 0 and expects exactly 1 after one Info click.
int info_calls = 0;
void info_counted() { ++info_calls; }

// An NES/FC entry: its file operations go to ThreadNES, whatever driver functions it carries.
ZuraziInfo nes_entry()
{
    // Only the filters are changed, so the NES dialogs show NES text while the driver functions
    // stay the do-nothing ones.
    ZuraziInfo nes = fake_entry(nes_system_id, init_not_ready, info_counted);
    nes.rom_filter = "NES Rom (*.nes);;All Rom (*.*)";
    nes.save_filter = "NES save (*.sav);;All files (*.*)";
    return nes;
}

// Creates an empty file at the path, or truncates one that exists. The NES test uses it to put
// mapper scripts in the folder the page lists.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// What the hand-over fills in ThreadNES, one field after the other.
QStringList nes_members(const ThreadNES &nes)
{
    // The order is mode, file name, mapper number, mapper name, RAM, PRG and CHR sizes, verify,
    // then the phi2 option. Numbers become text so that a whole hand-over can be compared as one
    // list.
    return { QString::number(nes.mode), nes.file_name, QString::number(nes.mapper_number), nes.mapper_name,
             QString::number(nes.ram_size), QString::number(nes.prg_size), QString::number(nes.chr_size),
             QString::number(nes.verify), QString::number(nes.phi2_option) };
}

} // namespace

// Each test gets a fresh window and a simulated reader. Tests that need their own system table
// rebuild the window through use_entry.
class TestOperationHandover : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dialogs_data();
    void dialogs();
    void cancelled_dialog_changes_nothing_data();
    void cancelled_dialog_changes_nothing();
    void default_dialog_is_the_qt_dialog_data();
    void default_dialog_is_the_qt_dialog();
    void workers_get_the_page_values_and_the_entry_functions();
    void empty_provider_slots_give_minus_one();
    void a_worker_still_finishing_is_waited_for();

    void info_data();
    void info();
    void update_without_device_stays_unlocked();
    void update_reports_the_bootloader_and_hands_over_data();
    void update_reports_the_bootloader_and_hands_over();

    void nes_entry_hands_its_file_operations_to_thread_nes_data();
    void nes_entry_hands_its_file_operations_to_thread_nes();
    void nes_hand_over_without_scripts_or_verify_slot();
    void nes_entry_info_is_its_own();

private:
    // Replaces the system table with one entry and builds a new window that reads it.
    void use_entry(const ZuraziInfo &entry);

    // With no device present, every operation that opens the device fails unless a test sets the
    // reader present.
    std::unique_ptr<sim::Reader> reader;
    std::unique_ptr<MainTab> window;
    // The system table points at this member, so it must live as long as any window built from it.
    ZuraziInfo entry;
    std::unique_ptr<QTemporaryDir> scripts; // the NES page's mapper folder
};

// The chooser starts with an empty answer, which the window treats as a cancelled dialog. The
// mapper folder is set before the window is built, so the window's pages see it.
void TestOperationHandover::init()
{
    reader = std::make_unique<sim::Reader>();
    reader->set_present(false);
    ScriptedChooser::install(QString());
    scripts = std::make_unique<QTemporaryDir>();
    QVERIFY(scripts->isValid());
    set_mapper_folder(scripts->path() + "/");
    window = std::make_unique<MainTab>();
}

void TestOperationHandover::cleanup()
{
    // Workers are finished before the window is destroyed. The window goes before the table and
    // the mapper folder are reset, and the reader goes last.
    if (window)
        finish_workers_in_time(*window);
    window.reset();
    set_system_table(nullptr, 0);
    set_file_chooser(nullptr);
    set_mapper_folder(QString());
    reader.reset();
}

// The old window is destroyed before entry is overwritten and the table is pointed at it. Only
// then does the new window read the one-entry table.
void TestOperationHandover::use_entry(const ZuraziInfo &replacement)
{
    window.reset();
    entry = replacement;
    set_system_table(&entry, 1);
    window = std::make_unique<MainTab>();
}

void TestOperationHandover::dialogs_data()
{
    // Buttons 1 to 4 are Dump, Flash, Read and Write. Dump and Read ask for a file to save to,
    // while Flash and Write ask for a file to open.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");

    const QString rom = "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)";
    const QString save = "SFC/SNES save (*.srm);;All files (*.*)";
    QTest::newRow("Dump") << 1 << int(FileDialogKind::Save) << "Read ROM to..." << rom;
    QTest::newRow("Flash") << 2 << int(FileDialogKind::Open) << "Flash ROM from..." << rom;
    QTest::newRow("Read") << 3 << int(FileDialogKind::Save) << "Read SAVE to..." << save;
    QTest::newRow("Write") << 4 << int(FileDialogKind::Open) << "Write SAVE from..." << save;
}

void TestOperationHandover::dialogs()
{
    QFETCH(int, button);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    // One click sends exactly one request to the chooser, with "." as the directory and the window
    // as its parent.
    QTest::mouseClick(window->operation_buttons[button], Qt::LeftButton);
    QCOMPARE(ScriptedChooser::requests.size(), 1);
    const FileDialogRequest &request = ScriptedChooser::requests[0];
    QCOMPARE(int(request.kind), kind);
    QCOMPARE(request.caption, caption);
    QCOMPARE(request.directory, QString("."));
    QCOMPARE(request.filter, filter);
    QCOMPARE(ScriptedChooser::parent, window.get());
}

void TestOperationHandover::cancelled_dialog_changes_nothing_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("entry_has_filters");
    QTest::addColumn<int>("system_id");
    // There are three rows per button: the normal entry, one whose filters are null (which must
    // give an empty filter text), and one with an NES/FC id.
    const char *names[] = { "Dump", "Flash", "Read", "Write" };
    for (int button = 1; button <= 4; ++button) {
        const QByteArray name = names[button - 1];
        QTest::newRow(name) << button << true << int(sfc_system_id);
        QTest::newRow(name + " without filters") << button << false << int(sfc_system_id);
        QTest::newRow(name + ", NES/FC entry") << button << true << int(nes_system_id);
    }
}

void TestOperationHandover::cancelled_dialog_changes_nothing()
{
    QFETCH(int, button);
    QFETCH(bool, entry_has_filters);
    QFETCH(int, system_id);
    ZuraziInfo replacement = fake_entry(system_id);
    if (!entry_has_filters)
        replacement.rom_filter = replacement.save_filter = nullptr;
    use_entry(replacement);
    // Taken before the click, so the NES worker can be shown to be untouched even though its
    // defaults are not empty.
    const QStringList nes_before = nes_members(*window->nes_thread);
    QTest::mouseClick(window->operation_buttons[button], Qt::LeftButton);

    // An empty answer cancels. The window stays unlocked, the console shows only changed_line, no
    // worker has started or finished, and every file name stays empty.
    QCOMPARE(ScriptedChooser::requests.size(), 1);
    if (!entry_has_filters)
        QCOMPARE(ScriptedChooser::requests[0].filter, QString());
    QVERIFY(unlocked(*window));
    QCOMPARE(console_lines(*window->console), QStringList{ changed_line });
    for (WorkerThread *worker : window->workers())
        QVERIFY(!worker->isRunning() && !worker->isFinished());
    QCOMPARE(window->dump_thread->file_name, QString());
    QCOMPARE(window->flash_thread->file_name, QString());
    QCOMPARE(window->read_thread->file_name, QString());
    QCOMPARE(window->sram_thread->file_name, QString());
    QCOMPARE(nes_members(*window->nes_thread), nes_before);
}

void TestOperationHandover::default_dialog_is_the_qt_dialog_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("accept_mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("filters");
    QTest::newRow("Dump") << 1 << int(QFileDialog::AcceptSave) << "Read ROM to..."
                          << QStringList{ "SFC/SNES Rom (*.sfc *.smc)", "All Rom (*.*)" };
    QTest::newRow("Write") << 4 << int(QFileDialog::AcceptOpen) << "Write SAVE from..."
                           << QStringList{ "SFC/SNES save (*.srm)", "All files (*.*)" };
}

void TestOperationHandover::default_dialog_is_the_qt_dialog()
{
    QFETCH(int, button);
    QFETCH(int, accept_mode);
    QFETCH(QString, caption);
    QFETCH(QStringList, filters);
    // With no chooser set, the window opens a real QFileDialog. Its modal loop blocks mouseClick
    // until look rejects the dialog.
    set_file_chooser(nullptr);

    struct Seen {
        bool found = false;
        QWidget *parent = nullptr;
        QString title;
        int accept_mode = -1;
        QString directory;
        QStringList filters;
    } seen;
    // look polls by re-arming a zero timer until the dialog is the active modal widget. It records
    // what it sees, then rejects the dialog so the click returns. The ";;" filter text shows up as
    // a list of two.
    std::function<void()> look = [&seen, &look] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(0, look);
            return;
        }
        seen = { true, dialog->parentWidget(), dialog->windowTitle(), int(dialog->acceptMode()),
                 dialog->directory().absolutePath(), dialog->nameFilters() };
        dialog->reject();
    };
    QTimer::singleShot(0, look);
    QTest::mouseClick(window->operation_buttons[button], Qt::LeftButton);

    QVERIFY(seen.found);
    QCOMPARE(seen.parent, window.get());
    QCOMPARE(seen.title, caption);
    QCOMPARE(seen.accept_mode, accept_mode);
    QCOMPARE(seen.directory, QDir(".").absolutePath());
    QCOMPARE(seen.filters, filters);
    QVERIFY(unlocked(*window));
    QCOMPARE(console_lines(*window->console), QStringList{ changed_line });
}

void TestOperationHandover::workers_get_the_page_values_and_the_entry_functions()
{
    use_entry(fake_entry(sfc_system_id));
    MainTab &w = *window;
    // These SFC page values, 1310720 bytes of ROM and 32768 of RAM, plus the checked verify box
    // (read as 1), must reach the workers unchanged.
    sfc_set_rom_size(1310720);
    sfc_set_ram_size(32768);
    w.settings->verify_box->setChecked(true);

    const QString names[5] = { {}, "dump.sfc", "flash.sfc", "save.srm", "write.srm" };
    // names[0] is unused because button 0 is Info. Each click waits until the run has finished and
    // unlocked the window before the next click.
    for (int button = 1; button <= 4; ++button) {
        ScriptedChooser::answer = names[button];
        QTest::mouseClick(w.operation_buttons[button], Qt::LeftButton);
        QTRY_VERIFY(unlocked(w));
    }

    QCOMPARE(w.dump_thread->file_name, names[1]);
    QCOMPARE(w.dump_thread->rom_size, 1310720);
    // Pointers are compared, so a worker must get the entry's own functions, not the page's or
    // another slot's.
    QVERIFY(w.dump_thread->rom_init == entry.rom_init);
    QVERIFY(w.dump_thread->rom_read == entry.rom_read);

    QCOMPARE(w.flash_thread->file_name, names[2]);
    QCOMPARE(w.flash_thread->verify, 1);
    QVERIFY(w.flash_thread->flash_init == entry.flash_init);
    QVERIFY(w.flash_thread->rom_read == entry.rom_read);
    QVERIFY(w.flash_thread->flash_write == entry.flash_write);

    QCOMPARE(w.read_thread->file_name, names[3]);
    QCOMPARE(w.read_thread->ram_size, 32768);
    QVERIFY(w.read_thread->save_init == entry.save_init);
    QVERIFY(w.read_thread->save_read == entry.save_read);

    QCOMPARE(w.sram_thread->file_name, names[4]);
    QCOMPARE(w.sram_thread->ram_size, 32768);
    QCOMPARE(w.sram_thread->verify, 1);
    QVERIFY(w.sram_thread->save_init == entry.save_init);
    QVERIFY(w.sram_thread->save_read == entry.save_read);
    QVERIFY(w.sram_thread->save_write == entry.save_write);

    // Each run ended as its init said: not ready.
    const QStringList lines = console_lines(*w.console);
    // Every one of the four runs adds one init error, one failure and one separator line.
    QCOMPARE(lines.count("e:Device init error."), 4);
    QCOMPARE(lines.count("e:>Operation failure."), 4);
    QCOMPARE(lines.count("m:<hr>"), 4);
}

void TestOperationHandover::empty_provider_slots_give_minus_one()
{
    // With no option page, every page-provided value reaches the workers as -1.
    use_entry(fake_entry(99)); // a system without option page
    MainTab &w = *window;
    ScriptedChooser::answer = "file";
    for (int button = 1; button <= 4; ++button) {
        QTest::mouseClick(w.operation_buttons[button], Qt::LeftButton);
        QTRY_VERIFY(unlocked(w));
    }
    QCOMPARE(w.dump_thread->rom_size, -1);
    QCOMPARE(w.flash_thread->verify, -1);
    QCOMPARE(w.read_thread->ram_size, -1);
    QCOMPARE(w.sram_thread->ram_size, -1);
    QCOMPARE(w.sram_thread->verify, -1);
}

void TestOperationHandover::a_worker_still_finishing_is_waited_for()
{
    // The dump run's init blocks in gated_init until the test releases it.
    use_entry(fake_entry(sfc_system_id, gated_init));
    MainTab &w = *window;
    // Each run emits error exactly once with its status, so the count tracks finished runs.
    QSignalSpy statuses(w.dump_thread, &WorkerThread::error);
    ScriptedChooser::answer = "first.sfc";
    QTest::mouseClick(w.operation_buttons[1], Qt::LeftButton);
    // Reset here because the global keeps its value from any earlier run of this test.
    second_handed_over = false;
    // A check that fails before the second hand-over must not leave the first run held.
    const auto let_go = qScopeGuard([] {
        if (!second_handed_over)
            init_release.release();
    });
    // Waits up to run_limit_ms for the first run to enter its init.
    QVERIFY(init_entered.tryAcquire(1, run_limit_ms)); // the first run holds in its init

    // The next hand-over arrives while that run has not returned yet (its status may be on its way).
    // The chooser lets both runs go on, so only a hand-over that waits sees the second one start.
    set_file_chooser([](QWidget *, const FileDialogRequest &) {
        second_handed_over = true;
        init_release.release(2);
        return QStringLiteral("second.sfc");
    });
    // This is the Dump hand-over, the same one button 1 triggers. It returns only after
    // dump_thread has its new file name.
    w.push_read_rom();
    QCOMPARE(w.dump_thread->file_name, QString("second.sfc"));
    // The first run's status and the second run's status.
    QTRY_COMPARE(statuses.count(), 2);
    QTRY_VERIFY(unlocked(w));
    // The second run got its own entry into gated_init by taking the second permit.
    QVERIFY(init_entered.tryAcquire(1, run_limit_ms)); // the second run's entry
}

void TestOperationHandover::info_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("with_handler");
    QTest::addColumn<QStringList>("lines");

    // The report a present device gives for the real SFC entry. Rows that get past the device
    // checks append their own last lines to it.
    const QStringList report{ changed_line, "o:--Device information--", "m:Driver label: ZURAZI",
                              "m:Device: SFC_PCB02_FW400", "m:Build: 20210601" };
    QTest::newRow("no device") << false << "SFC_PCB02_FW400" << true
                               << QStringList{ changed_line, "e:Open device error." };
    // When the device label equals the bootloader label, the only line is the BOOT mode error and
    // no report is printed.
    QTest::newRow("boot mode is refused") << true << "BOOT_V2" << true
                                          << QStringList{ changed_line, "e:Device in BOOT mode: BOOT_V2" };
    QTest::newRow("entry without information handler")
        << true << "SFC_PCB02_FW400" << false << (QStringList(report) << "e:Not support.");
    // No cartridge answers the probe in this reader.
    QTest::newRow("SFC handler, nothing in the slot")
        << true << "SFC_PCB02_FW400" << true
        << (QStringList(report) << "e:Can not detect cartridge detail information." << "m:");
}

void TestOperationHandover::info()
{
    QFETCH(bool, present);
    QFETCH(QString, label);
    QFETCH(bool, with_handler);
    QFETCH(QStringList, lines);
    // dumpers[0] is the built-in SFC entry, so its real information handler runs against the
    // simulated reader.
    ZuraziInfo replacement = dumpers[0];
    if (!with_handler)
        replacement.info = nullptr;
    use_entry(replacement);
    reader->set_present(present);
    reader->set_device_label(label.toStdString());
    reader->set_bootloader_label("BOOT_V2");
    reader->set_build_text("20210601");

    QTest::mouseClick(window->operation_buttons[0], Qt::LeftButton);
    QStringList shown = console_lines(*window->console);
    for (QString &line : shown)
        line = line.trimmed(); // "Open device error." ends in a line feed
    QCOMPARE(shown, lines);
    QVERIFY(unlocked(*window));
}

void TestOperationHandover::update_without_device_stays_unlocked()
{
    use_entry(fake_entry(sfc_system_id));
    // Button 5 is Update. Without a device only the open error is shown, and a null update_init
    // proves that nothing was handed to the worker.
    QTest::mouseClick(window->operation_buttons[5], Qt::LeftButton);
    QCOMPARE(console_lines(*window->console).join('|').trimmed(),
             QString("o:Changed to SFC|e:Open device error."));
    QVERIFY(unlocked(*window));
    QVERIFY(!window->update_thread->isRunning() && !window->update_thread->isFinished());
    QVERIFY(window->update_thread->update_init == nullptr);
}

void TestOperationHandover::update_reports_the_bootloader_and_hands_over_data()
{
    QTest::addColumn<int>("system_id");
    QTest::newRow("SFC/SNES") << int(sfc_system_id);
    QTest::newRow("NES/FC") << int(nes_system_id); // no road of its own: the entry's functions go to UpdateThread
}

void TestOperationHandover::update_reports_the_bootloader_and_hands_over()
{
    QFETCH(int, system_id);
    use_entry(fake_entry(system_id));
    MainTab &w = *window;
    // The device label differs from the bootloader label here, so the update is not refused and
    // the report adds a Bootloader line.
    reader->set_present(true);
    reader->set_device_label("BOOT_V2 in charge");
    reader->set_bootloader_label("BOOT_V2");
    QSignalSpy statuses(w.update_thread, &WorkerThread::error);

    QTest::mouseClick(w.operation_buttons[5], Qt::LeftButton);
    // Still locked right after the click, so the update run was started and not finished inline.
    QVERIFY(locked(w));
    QVERIFY(w.update_thread->update_init == entry.update_init);
    QVERIFY(w.update_thread->update_step == entry.update_step);
    QCOMPARE(console_lines(*w.console).mid(0, 5),
             (QStringList{ changed_line, "o:--Device information--", "m:Driver label: ZURAZI",
                           "m:Device: BOOT_V2 in charge", "m:Bootloader: BOOT_V2" }));
    QTRY_COMPARE(statuses.count(), 1);
    QTRY_VERIFY(unlocked(w));
    // Even for an NES/FC entry, Update never uses the NES worker.
    QVERIFY(!w.nes_thread->isRunning() && !w.nes_thread->isFinished());
}

void TestOperationHandover::nes_entry_hands_its_file_operations_to_thread_nes_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("mode");

    const QString rom = "NES Rom (*.nes);;All Rom (*.*)";
    const QString save = "NES save (*.sav);;All files (*.*)";
    // The last column is the mode ThreadNES receives: 0 to 3 for Dump, Flash, Read and Write.
    QTest::newRow("Dump") << 1 << int(FileDialogKind::Save) << "Read ROM to..." << rom << 0;
    QTest::newRow("Flash") << 2 << int(FileDialogKind::Open) << "Flash ROM from..." << rom << 1;
    QTest::newRow("Read") << 3 << int(FileDialogKind::Save) << "Read SAVE to..." << save << 2;
    QTest::newRow("Write") << 4 << int(FileDialogKind::Open) << "Write SAVE from..." << save << 3;
}

void TestOperationHandover::nes_entry_hands_its_file_operations_to_thread_nes()
{
    QFETCH(int, button);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(int, mode);
    // The scripts are created before use_entry, so the rebuilt window's NES page lists them.
    for (const char *name : { "0.nut", "66.nut", "4_long_mapper_script.nut" })
        touch(scripts->filePath(name));
    use_entry(nes_entry());
    MainTab &w = *window;
    // Away from the page's first values, so each member shows where it came from.
    w.settings->combos[0]->setCurrentIndex(2);
    w.settings->combos[1]->setCurrentIndex(2);
    // The expected list shows what these choices give: mapper 4 with its full script name, RAM
    // 16384, PRG 524288, CHR 262144, and verify and phi2 both 1.
    w.settings->combos[2]->setCurrentIndex(5);
    w.settings->combos[3]->setCurrentIndex(6);
    w.settings->verify_box->setChecked(true);
    w.settings->second_box->setChecked(true);
    QSignalSpy statuses(w.nes_thread, &WorkerThread::error);

    ScriptedChooser::answer = "  game file.nes"; // handed on unchanged
    QTest::mouseClick(w.operation_buttons[button], Qt::LeftButton);
    QCOMPARE(ScriptedChooser::requests.size(), 1);
    QCOMPARE(int(ScriptedChooser::requests[0].kind), kind);
    QCOMPARE(ScriptedChooser::requests[0].caption, caption);
    QCOMPARE(ScriptedChooser::requests[0].filter, filter);
    // Locked right after the click: the NES worker was started.
    QVERIFY(locked(w));
    QTRY_COMPARE(statuses.count(), 1); // no device: the run fails at once
    QTRY_VERIFY(unlocked(w));
    // Waits until the run has returned, so the members are read after the run has finished.
    wait_for_run(*w.nes_thread, "The NES/FC worker's run");

    // The list shows "4_long_mapper_" and hands on the whole name.
    QCOMPARE(nes_members(*w.nes_thread),
             (QStringList{ QString::number(mode), "  game file.nes", "4", "4_long_mapper_script.nut", "16384",
                           "524288", "262144", "1", "1" }));
    for (WorkerThread *worker : w.workers()) {
        if (worker != w.nes_thread)
            QVERIFY(!worker->isRunning() && !worker->isFinished());
    }
    // The SFC workers were never filled: their init pointers are still null.
    QVERIFY(w.dump_thread->rom_init == nullptr && w.flash_thread->flash_init == nullptr);
}

void TestOperationHandover::nes_hand_over_without_scripts_or_verify_slot()
{
    use_entry(nes_entry()); // the mapper folder is empty
    MainTab &w = *window;
    // With no scripts, the mapper list is empty, so the mapper number is 0 and the name is empty.
    QCOMPARE(w.settings->combos[0]->count(), 0);
    // With no verify function, the verify value comes out as -1, while phi2 reads 0 from the
    // unchecked box.
    w.settings->verify_fn = nullptr;
    QSignalSpy statuses(w.nes_thread, &WorkerThread::error);

    // One worker for the four operations: each hand-over waits for the previous run and refills it.
    for (int button = 1; button <= 4; ++button) {
        ScriptedChooser::answer = QStringLiteral("file%1").arg(button);
        QTest::mouseClick(w.operation_buttons[button], Qt::LeftButton);
        // Each run adds one status, so after button n exactly n have arrived.
        QTRY_COMPARE(statuses.count(), button);
        QTRY_VERIFY(unlocked(w));
        wait_for_run(*w.nes_thread, "The NES/FC worker's run");
        QCOMPARE(nes_members(*w.nes_thread),
                 (QStringList{ QString::number(button - 1), QStringLiteral("file%1").arg(button), "0", "", "0",
                               "16384", "0", "-1", "0" }));
    }
    // With no device, each of the four runs fails once.
    QCOMPARE(console_lines(*w.console).count("e:>Operation failure."), 4);
}

void TestOperationHandover::nes_entry_info_is_its_own()
{
    use_entry(nes_entry());
    reader->set_present(true);
    reader->set_device_label("NES_PCB02_FW403");
    info_calls = 0;
    // An NES/FC entry's Info calls its own handler once and starts no NES worker.
    QTest::mouseClick(window->operation_buttons[0], Qt::LeftButton);
    QCOMPARE(info_calls, 1);
    QVERIFY(unlocked(*window));
    QVERIFY(!window->nes_thread->isRunning() && !window->nes_thread->isFinished());
}

// QTEST_MAIN makes a full QApplication, which the widgets and real dialogs need.
QTEST_MAIN(TestOperationHandover)
#include "tst_operation_handover.moc"
