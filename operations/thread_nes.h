#pragma once
// The NES/FC worker: the four file operations of that system, driven by mapper scripts.

#include "operations/worker_thread.h"

#include <QString>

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
    int mode = 0;        // 0 dump, 1 flash, 2 read save, 3 write save
    int verify = 0;      // non-zero (also -1, no getter) checks a save write
    int phi2_option = 0; // 1 when "Synchronize phi2 dump." is on

    // Set by the operations and advanced by the mapper-script host while a script runs.
    uchar *buffer = nullptr; // the operation's data buffer; null between operations
    int prg_pos = 0;         // where the next CPU-space bytes go or come from
    int chr_pos = 0;         // where the next PPU-space bytes go or come from
    int total_size = 0;      // denominator of the host's progress reports
    quint32 probe_crc = 0;   // CRC-32 of the 8192 bytes at CPU 0xE000 read before a dump or save read
    wchar_t script_path[256] = {}; // zero-terminated, at most 255 characters

protected:
    void run() override;
};
