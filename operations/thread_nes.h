#pragma once
// The NES/FC worker: the four file operations of that system, driven by mapper scripts.
//
// It opens the device itself, prepares the buffer and its positions, and lets the mapper-script host
// move the data between the buffer and the cartridge; then it writes the file or checks what was
// written. Bytes 0-15 of the buffer are room for the iNES header; CPU-space data starts at 16.

#include "operations/nes/mapper_script_state.h"
#include "operations/worker_thread.h"

#include <QString>

// The longest script path, in characters (script_path holds it zero-terminated).
constexpr int script_path_max_length = 255;

// The file operations, as ThreadNES::mode holds them; any other value only reports the settings.
enum class NesMode { Dump = 0, Flash = 1, ReadSave = 2, WriteSave = 3 };

class ThreadNES : public WorkerThread {
    Q_OBJECT

public:
    explicit ThreadNES(QObject *parent = nullptr);

    // Filled by the main window before start().
    QString file_name;   // target of a dump or save read, source of a flash or save write
    QString mapper_name; // mapper script chosen on the NES page
    int prg_size = 0;    // PRG bytes; a flash replaces it from the file's header
    int chr_size = 0;    // CHR bytes, 0 = no CHR; a flash replaces it from the file's header
    int mapper_number = 0;
    int ram_size = 0;    // save-RAM bytes, 0 = none
    int mode = 0;        // a NesMode; the save write's check sets ReadSave
    int verify = 0;      // non-zero (also -1, no getter) checks a save write
    int phi2_option = 0; // 1 when "Synchronize phi2 dump." is on

    // Set by the operations and advanced by the mapper-script host while a script runs.
    uchar *buffer = nullptr; // the operation's data buffer, total_size bytes; null between operations
    int prg_pos = 0;         // where the next CPU-space bytes go or come from
    int chr_pos = 0;         // where the next PPU-space bytes go or come from
    int total_size = 0;      // the buffer's size and the denominator of the host's progress reports
    quint32 probe_crc = 0;   // CRC-32 of the 8192 bytes at CPU 0xE000 read before a dump or save read
    wchar_t script_path[script_path_max_length + 1] = {}; // zero-terminated

    MapperScriptState script_state; // the host's own, see mapper_script_state.h

    // Interrupts the mapper script that runs now and any that would start later in this run: Cancel
    // and the program's closing stop a script wherever it is busy, not only in a flash's erase polls.
    // Safe from any thread.
    void interrupt_script();

protected:
    void run() override;

private:
    // Each ends with its red line on failure; run() gives the final status.
    bool dump_cartridge();
    bool flash_cartridge();
    bool read_sram();
    bool write_sram();
    void report_settings();

    QString set_script_path(const QString &script_name);
    void read_probe();
    bool run_script(const QString &path, const QString &failure_line);
    bool run_loaded_script(const QString &failure_line);
    bool area_complete(const QString &area, qint64 moved, qint64 size);
    QString script_failure_line() const;
};
