#pragma once
// What the NES command set and its write queue need of each other inside device/; callers use
// nes_command_set.h.

#include "device/device_state.h"
#include "device/nes_command_set.h"

// The firmware road: from 403 on, plain reads from DUMP.ROM and queued CPU writes in 0x13 blocks.
inline bool nes_from_bulk_read_version()
{
    return nes_firmware_version >= nes_bulk_read_version;
}

// Sends every waiting entry by its kind, in queue order, and empties the queue. False when a block
// could not be written, now or by a send that queue_write made on a full queue since the last report.
bool send_waiting_writes();

// One single write (0x05, 0x06 or 0x08 by kind) of the low 8 bits of `value`, in a write of its own.
bool send_single_write(NesWriteKind kind, int address, int value);

// Entries of a 0x13 write list: addresses[i] gets values[i].
struct NesWriteList {
    const quint16 *addresses = nullptr;
    const quint8 *values = nullptr;
    int count = 0;
};

// Empties the queue, sending the entries that cannot travel inside a 0x13 transaction and handing
// back in *riding those that can: from 403 on the CPU entries behind the last entry of another kind
// (only a native that failed part-way leaves other kinds waiting), below 403 none. *riding points
// into the queue's storage and holds until the next queue_write. False when a send failed, now or
// unreported before: the board is not in the state the transaction relies on.
bool take_riding_writes(NesWriteList *riding);

// Command 0x13 without a look at the queue: the entries of `ahead`, then those of `own`, in one list
// (entries one block cannot carry go first, as write-only blocks), then the read at `address` in
// pieces of at most 2 KiB. Length 0 writes the list and reads nothing. Returns the bytes read (0 for
// length 0 when the list was written, -1 when it was not).
int send_write_list_then_read(int address, uchar *buffer, int length, NesWriteList ahead, NesWriteList own);
