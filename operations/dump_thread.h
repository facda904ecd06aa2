#pragma once
// Dumps the cartridge ROM to a file, chunk by chunk.

#include "operations/worker_thread.h"

#include <QString>

class DumpThread : public WorkerThread {
    Q_OBJECT

public:
    explicit DumpThread(QObject *parent = nullptr);

    // Filled by the main window before start(); read by run() only.
    QString file_name; // target file
    int rom_size = 0;  // bytes; -1 when the option page has no getter
    InitFunction rom_init = nullptr;
    ChunkFunction rom_read = nullptr;

protected:
    void run() override;
};
