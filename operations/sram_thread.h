#pragma once
// Writes a save file into the cartridge's save RAM, with an optional read-back check.

#include "operations/worker_thread.h"

#include <QString>

class SRAMThread : public WorkerThread {
    Q_OBJECT

public:
    explicit SRAMThread(QObject *parent = nullptr);

    // Filled by the main window before start(); read by run() only.
    QString file_name; // save file to write
    int ram_size = 0;  // bytes; -1 when the option page has no getter
    int verify = 0;    // non-zero (also -1, no getter) runs the read-back check
    InitFunction save_init = nullptr;
    ChunkFunction save_read = nullptr;
    ChunkFunction save_write = nullptr;

protected:
    void run() override;
};
