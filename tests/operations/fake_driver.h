#pragma once
// Driver functions over an in-memory cartridge, with knobs for the failures the workers must catch.
// One process-wide instance, as the driver functions are plain functions; reset() before each test.

#include "operations/worker_thread.h"

#include <QByteArray>
#include <QStringList>

namespace fake {

struct Cartridge {
    int chunk = 0x8000;    // what init returns
    QByteArray memory;     // ROM, save RAM or flash content

    int short_read_at = -1;          // a read at this offset delivers half the chunk
    bool reads_deliver_nothing = false;
    int fail_write_at = -1;          // save write or program at this offset returns 0
    bool ignore_writes = false;      // writes succeed but change nothing
    int cancel_at_call = -1;         // the n-th chunk call (1-based) presses Cancel
    WorkerThread *worker = nullptr;  // whose Cancel is pressed

    // The flash triple.
    int flash_size = 0;              // answer to the size query
    int polls_until_erased = 1;      // the chip shows 0xFF from this poll on (1 = the first)
    int fail_sector_at = -1;         // an erase request at this offset returns 0
    bool chip_erase_pending = false; // set by an erase request at 0, cleared by the polls or a program
    int polls = 0;

    int chunk_calls = 0;
    QStringList calls; // "init", "read <off> <len>", "write <off> <len>", "size",
                       // "erase <off> <count>", "program <off> <len>"
};

Cartridge &cart();
void reset();

// A recognisable pattern: no two neighbouring chunks are alike, no byte repeats every 256.
QByteArray pattern(int size, int seed = 1);

int init();        // the chunk
int init_zero();
int init_negative();
// "chunk", "zero", "negative", or null for anything else: for test tables.
InitFunction init_named(const QString &name);

int read(int offset, uchar *buffer, int length);
int write(int offset, uchar *data, int length);
int flash(int offset, uchar *data, int length);

} // namespace fake
