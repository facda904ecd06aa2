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
