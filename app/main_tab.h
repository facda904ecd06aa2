#pragma once
// The client's one window: system list, settings box, log console, progress bar with Cancel, and the
// operation buttons; it owns the six workers' wiring and makes the first system current.

#include "app/file_chooser.h"
#include "app/operation_handover.h"
#include "device/driver_functions.h"

#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class Console;
class DumpThread;
class FlashThread;
class QGroupBox;
class QHBoxLayout;
class QListWidget;
class QProgressBar;
class QPushButton;
class QThread;
class QVBoxLayout;
class ReadThread;
class SRAMThread;
class Settings;
class ThreadNES;
class UpdateThread;
class WorkerThread;
struct ZuraziInfo;

class MainTab : public QWidget
{
    Q_OBJECT

public:
    explicit MainTab(QWidget *parent = nullptr);
    ~MainTab() override;

    // The device report ahead of Info and Update; true when it was printed.
    bool show_device_info(bool with_bootloader);

    // The six workers, in creation order.
    QVector<WorkerThread *> workers() const;
    // What one click on Cancel does: every worker's cancel flag set, and a running mapper script
    // stopped.
    void cancel_workers();
    // Cancels a running worker as Cancel does and returns once none runs.
    void finish_workers();

    QListWidget *system_list;
    Settings *settings;
    Console *console;
    QProgressBar *progress_bar;
    QPushButton *cancel_button;
    QGroupBox *init_box;
    QGroupBox *rom_box;
    QGroupBox *save_box;
    QGroupBox *misc_box;
    QPushButton *operation_buttons[7]; // Info, Dump, Flash, Read, Write, Update, About
    QVBoxLayout *init_layout;
    QVBoxLayout *rom_layout;
    QVBoxLayout *save_layout;
    QVBoxLayout *misc_layout;
    QVBoxLayout *button_column;
    QHBoxLayout *settings_row;
    QHBoxLayout *console_row;
    QHBoxLayout *progress_row;
    QVBoxLayout *centre_column;
    QHBoxLayout *top_layout;
    DumpThread *dump_thread;
    ReadThread *read_thread;
    FlashThread *flash_thread;
    SRAMThread *sram_thread;
    UpdateThread *update_thread;
    ThreadNES *nes_thread;
    InfoFunction info_handler;
    int current_row;

public slots:
    void set_new_zurazi(int item);
    void push_info();
    void push_read_rom();
    void push_flash_rom();
    void push_read_sram();
    void push_write_sram();
    void push_update();
    void push_about();
    void msg(QString text);
    void ok(QString text);
    void err(QString text);
    void setProgress(int ile, int max);
    void setEnabledButtons(bool stan);
    void print_error(int code);

private:
    QGroupBox *button_group(const QString &title, QVBoxLayout *&layout, QPushButton *first, QPushButton *second);
    void connect_worker(WorkerThread *worker);

    // The entry of the current row; null when the table has no such row.
    const ZuraziInfo *current_entry() const;
    // The frame of the four file operations: ask for the file, lock, fill the worker, hand the SFC
    // driver its MMC type where asked, start. An NES/FC entry fills and starts the NES/FC worker in
    // `nes_mode` instead of `worker`.
    using FilterField = const char *ZuraziInfo::*;
    using FillWorker = std::function<void(const QString &file_name, const ZuraziInfo &entry)>;
    void hand_over_file_operation(QThread *worker, FileDialogKind kind, const QString &caption,
                                  FilterField filter, bool hands_mmc_type, NesMode nes_mode,
                                  const FillWorker &fill);
};
