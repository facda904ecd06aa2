#pragma once
// Writes a ROM file into a flash cartridge: size query, erase, program, optional read-back check.

#include "operations/worker_thread.h"

#include <QString>

class FlashThread : public WorkerThread {
    Q_OBJECT

public:
    explicit FlashThread(QObject *parent = nullptr);

    // Filled by the main window before start(); read by run() only.
    QString file_name; // ROM file to write
    int verify = 0;    // non-zero (also -1, no getter) runs the read-back check
    InitFunction flash_init = nullptr;
    ChunkFunction rom_read = nullptr;
    ChunkFunction flash_write = nullptr;

protected:
    void run() override;

private:
    // Both end the run themselves on failure and then return false.
    bool chip_erase(int flash_size, int count);
    bool sector_erase(int count);
};

// The chip-erase poll reads this many bytes at offset 0.
constexpr int erase_poll_bytes = 1024;

// One chip-erase poll with `read` into `poll`: erased when the first byte is 0xFF. The buffer is
// cleared first, so a read that delivers nothing never passes for erased, whatever it held before.
bool erase_poll_shows_erased(ChunkFunction read, uchar *poll);
