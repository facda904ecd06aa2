#pragma once
// Reads the cartridge's save RAM to a file, chunk by chunk.

#include "operations/worker_thread.h"

#include <QString>

class ReadThread : public WorkerThread {
    Q_OBJECT

public:
    explicit ReadThread(QObject *parent = nullptr);

    // Filled by the main window before start(); read by run() only.
    QString file_name; // target file
    int ram_size = 0;  // bytes; -1 when the option page has no getter
    InitFunction save_init = nullptr;
    ChunkFunction save_read = nullptr;

protected:
    void run() override;
};
