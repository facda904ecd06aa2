/*
 * Builds the main window: the system list filled from the system table, the settings box, the
 * console, the progress bar with Cancel, and seven buttons grouped in four boxes. Each
 * file-operation button goes through hand_over_file_operation, which asks for a file, locks the
 * buttons, fills a worker and starts it. Workers report back through the signals wired in
 * connect_worker, and print_error ends a run by printing its status and unlocking the buttons.
 * Selecting a system row sets the settings, the icon, the Info handler and current_row, which
 * later operations read.
 */
#include "app/main_tab.h"

#include "app/console.h"
#include "app/console_sink.h"
#include "app/device_report.h"
#include "app/operation_handover.h"
#include "app/pages/sfc_page.h"
#include "app/settings.h"
#include "app/system_table.h"
#include "app/tab_about.h"
#include "app/worker_shutdown.h"
#include "device/device_open.h"
#include "images/zurazi_images.h"
#include "operations/dump_thread.h"
#include "operations/flash_thread.h"
#include "operations/read_thread.h"
#include "operations/sfc/sfc_driver.h"
#include "operations/sfc/sfc_page_hooks.h"
#include "operations/sram_thread.h"
#include "operations/thread_nes.h"
#include "operations/update_thread.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The workers have no parent and live as long as the process; kept here so they stay reachable
// (the list itself is never destroyed, so it still holds them when the process ends).
static QVector<WorkerThread *> &worker_registry()
{
    static QVector<WorkerThread *> *const workers = new QVector<WorkerThread *>;
    return *workers;
}

template <typename Worker>
static Worker *new_worker()
{
    // Each worker is created without a parent and recorded in the registry; the caller also keeps
    // its own typed pointer.
    Worker *worker = new Worker;
    worker_registry().append(worker);
    return worker;
}

MainTab::MainTab(QWidget *parent) : QWidget(parent)
{
    zurazi_images_init();
    setWindowIcon(QIcon(QStringLiteral(":/images/dump.png")));

    system_list = new QListWidget;
    QHBoxLayout *list_row = new QHBoxLayout;
    system_list->setMaximumWidth(96);
    system_list->setIconSize(QSize(36, 36));
    const SystemTable table = system_table();
    // One list item per table entry, in table order, so a row number is also an index into
    // entries, which set_new_zurazi and current_entry rely on.
    for (int i = 0; i < table.count; ++i) {
        const ZuraziInfo &entry = table.entries[i];
        QListWidgetItem *item = new QListWidgetItem(QIcon(QString::fromUtf8(entry.icon)),
                                                    QString::fromUtf8(entry.name), system_list);
        item->setToolTip(QString::fromUtf8(entry.tip));
    }
    // Connected before any row is set, so the setCurrentRow(0) at the end of the constructor
    // already reaches set_new_zurazi.
    connect(system_list, &QListWidget::currentRowChanged, this, &MainTab::set_new_zurazi);
    list_row->addWidget(system_list);

    settings = new Settings(this);
    console = new Console(this);
    progress_bar = new QProgressBar(this);
    cancel_button = new QPushButton(tr("Cancel"), this);

    // The order of these texts fixes what each operation_buttons index means for the box grouping
    // and the click connections below.
    const QString button_texts[7] = {tr("Info"), tr("Dump"),   tr("Flash"), tr("Read"),
                                     tr("Write"), tr("Update"), tr("About")};
    for (int i = 0; i < 7; ++i)
        operation_buttons[i] = new QPushButton(button_texts[i], this);
    // Info sits alone in its box, and each other box takes two buttons; each call also stores the
    // box's layout in the member passed by reference.
    init_box = button_group(tr("Init"), init_layout, operation_buttons[0], nullptr);
    rom_box = button_group(tr("ROM"), rom_layout, operation_buttons[1], operation_buttons[2]);
    save_box = button_group(tr("SAVE"), save_layout, operation_buttons[3], operation_buttons[4]);
    misc_box = button_group(tr("MISC"), misc_layout, operation_buttons[5], operation_buttons[6]);

    button_column = new QVBoxLayout;
    for (QGroupBox *box : {init_box, rom_box, save_box, misc_box})
        button_column->addWidget(box);

    settings_row = new QHBoxLayout;
    console_row = new QHBoxLayout;
    progress_row = new QHBoxLayout;
    top_layout = new QHBoxLayout;
    settings_row->addWidget(settings);
    console_row->addWidget(console);
    progress_row->addWidget(progress_bar);
    progress_row->addWidget(cancel_button);

    centre_column = new QVBoxLayout;
    centre_column->addLayout(settings_row);
    centre_column->addLayout(console_row);
    centre_column->addLayout(progress_row);
    top_layout->addLayout(list_row);
    top_layout->addLayout(centre_column);
    top_layout->addLayout(button_column);
    setLayout(top_layout);

    setProgress(0, 1);
    setEnabledButtons(true);

    connect(operation_buttons[0], &QPushButton::clicked, this, &MainTab::push_info);
    connect(operation_buttons[1], &QPushButton::clicked, this, &MainTab::push_read_rom);
    connect(operation_buttons[2], &QPushButton::clicked, this, &MainTab::push_flash_rom);
    connect(operation_buttons[3], &QPushButton::clicked, this, &MainTab::push_read_sram);
    connect(operation_buttons[4], &QPushButton::clicked, this, &MainTab::push_write_sram);
    connect(operation_buttons[5], &QPushButton::clicked, this, &MainTab::push_update);
    connect(operation_buttons[6], &QPushButton::clicked, this, &MainTab::push_about);

    // Every worker gets the same wiring, including Cancel, so one click sets the cancel flag of
    // all six, whichever one is running.
    dump_thread = new_worker<DumpThread>();
    connect_worker(dump_thread);
    read_thread = new_worker<ReadThread>();
    connect_worker(read_thread);
    flash_thread = new_worker<FlashThread>();
    connect_worker(flash_thread);
    sram_thread = new_worker<SRAMThread>();
    connect_worker(sram_thread);
    update_thread = new_worker<UpdateThread>();
    connect_worker(update_thread);
    nes_thread = new_worker<ThreadNES>();
    connect_worker(nes_thread);
    // A mapper script looks at the cancel flag only in a flash's erase polls; anywhere else (a
    // script that loops, say) Cancel stops it in the engine.
    connect(cancel_button, &QPushButton::clicked, nes_thread, &ThreadNES::interrupt_script);

    publish_console(console);
    set_sfc_page_selectors({sfc_set_rom_size, sfc_set_ram_size, sfc_set_mmc_type});

    // These defaults stay in place when the table has no row 0, because set_new_zurazi then
    // returns without touching them.
    info_handler = nullptr;
    current_row = 0;
    system_list->setCurrentRow(0); // runs set_new_zurazi(0)
}

// The children go with the window; the workers stay (see worker_registry).
MainTab::~MainTab() = default;

QGroupBox *MainTab::button_group(const QString &title, QVBoxLayout *&layout, QPushButton *first,
                                 QPushButton *second)
{
    // The box is created without a parent; it is reparented once the window's layout that holds
    // button_column is installed.
    QGroupBox *box = new QGroupBox(title);
    layout = new QVBoxLayout;
    layout->addWidget(first);
    if (second)
        layout->addWidget(second);
    box->setLayout(layout);
    return box;
}

void MainTab::connect_worker(WorkerThread *worker)
{
    // When a worker emits these signals from its own thread, the connections are queued, so the
    // slots run on the GUI thread.
    connect(worker, &WorkerThread::set_progress, this, &MainTab::setProgress);
    connect(worker, &WorkerThread::error, this, &MainTab::print_error);
    connect(worker, &WorkerThread::msg, this, &MainTab::msg);
    connect(worker, &WorkerThread::ok, this, &MainTab::ok);
    connect(worker, &WorkerThread::err, this, &MainTab::err);
    connect(cancel_button, &QPushButton::clicked, worker, &WorkerThread::canceled);
}

QVector<WorkerThread *> MainTab::workers() const
{
    return {dump_thread, read_thread, flash_thread, sram_thread, update_thread, nes_thread};
}

void MainTab::cancel_workers()
{
    for (WorkerThread *worker : workers())
        worker->canceled();
    nes_thread->interrupt_script();
}

void MainTab::finish_workers()
{
    const QVector<WorkerThread *> running = workers();
    // The workers are handed over as plain threads, with cancel_workers as the action
    // cancel_and_wait uses to stop them.
    cancel_and_wait(QVector<QThread *>(running.begin(), running.end()), [this] { cancel_workers(); });
}

void MainTab::set_new_zurazi(int item)
{
    const SystemTable table = system_table();
    if (item < 0 || item >= table.count) // a list that lost its current row
        return;
    const ZuraziInfo &entry = table.entries[item];
    settings->set_zurazi(entry.id);
    setWindowIcon(QIcon(QString::fromUtf8(entry.icon)));
    info_handler = entry.info;
    current_row = item;
    // The console is cleared on every switch, so after it only the change line and later output
    // are visible for the new system.
    console->clear();
    ok(QStringLiteral("Changed to ") + QString::fromUtf8(entry.name));
}

bool MainTab::show_device_info(bool with_bootloader)
{
    // A failed open ends here with an error line and no report, and the callers then stop.
    if (!open_device()) {
        err(QStringLiteral("Open device error.\n"));
        return false;
    }
    const DeviceReport report = device_report(recorded_device_facts(), with_bootloader);
    for (const DeviceReportLine &line : report.lines)
        console->append_line(line.kind, line.text);
    // False for a refused boot-mode device, even though its refusal line was printed.
    return report.accepted;
}

void MainTab::push_info()
{
    if (!show_device_info(false))
        return;
    if (info_handler)
        info_handler();
    else
        err(QStringLiteral("Not support."));
}

const ZuraziInfo *MainTab::current_entry() const
{
    const SystemTable table = system_table();
    // The entry is looked up by index each time rather than kept as a pointer. It is null when the
    // row is out of range, e.g. current_row 5 in a table of 5 entries.
    return current_row >= 0 && current_row < table.count ? &table.entries[current_row] : nullptr;
}

void MainTab::hand_over_file_operation(QThread *worker, FileDialogKind kind, const QString &caption,
                                       FilterField filter, bool hands_mmc_type, NesMode nes_mode,
                                       const FillWorker &fill)
{
    const ZuraziInfo *entry = current_entry();
    if (!entry)
        return;
    // The dialog opens in the current directory with the entry's ROM or save filter, picked
    // through the member pointer; a null filter means no filter.
    const FileDialogRequest request{kind, caption, QStringLiteral("."), dialog_filter(entry->*filter)};
    const QString file_name = choose_file(this, request);
    if (file_name.isEmpty())
        return;
    // The buttons and the system list are locked before the worker is touched; print_error unlocks
    // them when a run reports its status.
    setEnabledButtons(false);
    // For an NES/FC entry the NES worker replaces the one passed in, so the fill callback and the
    // MMC hand-off are skipped.
    const bool nes = entry->id == nes_system_id;
    QThread *const runner = nes ? nes_thread : worker;
    // The status of the previous run may arrive before its thread has returned from run(); its
    // members are overwritten only once it has.
    runner->wait();
    if (nes) {
        fill_nes_thread(*nes_thread, nes_mode, file_name, *settings);
    } else {
        fill(file_name, *entry);
        // The driver's initialisation runs on the worker thread and reads no widget.
        if (hands_mmc_type && entry->id == sfc_system_id)
            sfc_set_selected_mmc_type(sfc_get_mmc_type());
    }
    runner->start(QThread::NormalPriority);
}

void MainTab::push_read_rom()
{
    hand_over_file_operation(dump_thread, FileDialogKind::Save, tr("Read ROM to..."),
                             &ZuraziInfo::rom_filter, true, NesMode::Dump,
                             [this](const QString &file_name, const ZuraziInfo &entry) {
                                 fill_dump_thread(*dump_thread, file_name, *settings, entry);
                             });
}

void MainTab::push_flash_rom()
{
    // Flash opens an existing file and is the only file operation that does not hand the SFC
    // driver its MMC type.
    hand_over_file_operation(flash_thread, FileDialogKind::Open, tr("Flash ROM from..."),
                             &ZuraziInfo::rom_filter, false, NesMode::Flash,
                             [this](const QString &file_name, const ZuraziInfo &entry) {
                                 fill_flash_thread(*flash_thread, file_name, *settings, entry);
                             });
}

void MainTab::push_read_sram()
{
    hand_over_file_operation(read_thread, FileDialogKind::Save, tr("Read SAVE to..."),
                             &ZuraziInfo::save_filter, true, NesMode::ReadSave,
                             [this](const QString &file_name, const ZuraziInfo &entry) {
                                 fill_read_thread(*read_thread, file_name, *settings, entry);
                             });
}

void MainTab::push_write_sram()
{
    hand_over_file_operation(sram_thread, FileDialogKind::Open, tr("Write SAVE from..."),
                             &ZuraziInfo::save_filter, true, NesMode::WriteSave,
                             [this](const QString &file_name, const ZuraziInfo &entry) {
                                 fill_sram_thread(*sram_thread, file_name, *settings, entry);
                             });
}

void MainTab::push_update()
{
    // Update needs a valid entry and an accepted report that includes the bootloader line; it has
    // no file dialog and no NES/FC branch.
    const ZuraziInfo *entry = current_entry();
    if (!entry || !show_device_info(true))
        return;
    setEnabledButtons(false);
    update_thread->wait();
    fill_update_thread(*update_thread, *entry);
    update_thread->start(QThread::NormalPriority);
}

void MainTab::push_about()
{
    // exec blocks this slot until the modal About dialog closes; the dialog is destroyed on
    // return.
    TabAbout about(this);
    about.exec();
}

void MainTab::msg(QString text)
{
    console->msg(text);
}

void MainTab::ok(QString text)
{
    console->ok(text);
}

void MainTab::err(QString text)
{
    console->err(text);
}

// The minimum stays 0; a max of 0 as well would show a busy indicator, while 0 of 1 shows an empty
// bar.
void MainTab::setProgress(int ile, int max)
{
    progress_bar->setMinimum(0);
    progress_bar->setMaximum(max);
    progress_bar->setValue(ile);
}

void MainTab::setEnabledButtons(bool stan)
{
    // stan true unlocks all seven buttons and the list and disables Cancel; false does the reverse
    // while an operation runs.
    for (QPushButton *button : operation_buttons)
        button->setEnabled(stan);
    system_list->setEnabled(stan);
    cancel_button->setEnabled(!stan);
}

void MainTab::print_error(int code)
{
    // Code 0 prints a failure line, 1 a success line, and any other code neither. Every code then
    // gets a rule, resets the bar and unlocks the buttons.
    if (code == 0)
        console->err(tr(">Operation failure."));
    else if (code == 1)
        console->ok(tr(">Success!"));
    console->msg(QStringLiteral("<hr><br>"));
    setProgress(0, 1);
    setEnabledButtons(true);
}
