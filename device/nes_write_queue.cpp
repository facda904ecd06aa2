#include "device/nes_write_queue.h"

namespace {

// Entry i is (kind i, address i, value i); entries go out in the order they were queued.
NesWriteKind pending_write_kinds[nes_write_list_capacity];
quint16 pending_write_addresses[nes_write_list_capacity];
quint8 pending_write_values[nes_write_list_capacity];
int pending_writes = 0;

bool phi2_sync = false;

// queue_write had to send a full queue and a block failed; it returns nothing, so the next flush or
// synced read reports it.
bool unreported_send_failure = false;

bool take_unreported_failure()
{
    const bool failed = unreported_send_failure;
    unreported_send_failure = false;
    return failed;
}

// Entries [from, to) by their kind; from 403 on a run of CPU entries travels as one 0x13 block.
// Stops at the first block that could not be written.
bool send_entries(int from, int to)
{
    int i = from;
    while (i < to) {
        const NesWriteKind kind = pending_write_kinds[i];
        if (kind == NesWriteKind::Cpu && nes_from_bulk_read_version()) {
            int end = i + 1;
            while (end < to && pending_write_kinds[end] == NesWriteKind::Cpu)
                ++end;
            if (nes_write_list_then_read(0, nullptr, 0, pending_write_addresses + i,
                                         pending_write_values + i, end - i) != 0)
                return false;
            i = end;
        } else {
            if (!send_single_write(kind, pending_write_addresses[i], pending_write_values[i]))
                return false;
            ++i;
        }
    }
    return true;
}

using PlainRead = int (*)(int address, uchar *buffer, int length);

int synced_read(PlainRead plain_read, int address, uchar *buffer, int length)
{
    if (!phi2_sync || length <= 0 || !nes_from_bulk_read_version()) {
        // With phi2 sync off the queue is empty but for leftovers (a native that failed part-way,
        // phi2 sync turned off while entries waited); queued before the read, they go before it.
        if (!send_waiting_writes())
            return 0;
        return plain_read(address, buffer, length);
    }
    // The CPU entries behind the last entry of another kind ride with the read in one transaction;
    // entries of other kinds are left only by a native that failed part-way.
    int carried_from = pending_writes;
    while (carried_from > 0 && pending_write_kinds[carried_from - 1] == NesWriteKind::Cpu)
        --carried_from;
    const bool ahead_sent = send_entries(0, carried_from);
    const bool failed_before = take_unreported_failure();
    const int carried = pending_writes - carried_from;
    pending_writes = 0;
    if (!ahead_sent || failed_before)
        return 0;  // the board is not in the state the read relies on
    return qMax(nes_write_list_then_read(address, buffer, length, pending_write_addresses + carried_from,
                                         pending_write_values + carried_from, carried),
                0);
}

} // namespace

bool send_waiting_writes()
{
    const bool sent = send_entries(0, pending_writes);
    pending_writes = 0;
    const bool failed_before = take_unreported_failure();
    return sent && !failed_before;
}

void queue_write(NesWriteKind kind, int address, int value)
{
    if (pending_writes == nes_write_list_capacity) {
        if (!send_entries(0, pending_writes))
            unreported_send_failure = true;
        pending_writes = 0;
    }
    pending_write_kinds[pending_writes] = kind;
    pending_write_addresses[pending_writes] = quint16(address);
    pending_write_values[pending_writes] = quint8(value);
    ++pending_writes;
}

bool flush_cpu_writes()
{
    if (phi2_sync)
        return true;  // the entries wait for the next synced read
    return send_waiting_writes();
}

bool flush_cpu_flash_writes()
{
    return send_waiting_writes();
}

bool flush_ppu_writes()
{
    return send_waiting_writes();
}

int nes_cpu_read_synced(int address, uchar *buffer, int length)
{
    return synced_read(nes_cpu_read, address, buffer, length);
}

int nes_ppu_read_synced(int address, uchar *buffer, int length)
{
    return synced_read(nes_ppu_read, address, buffer, length);
}

void set_phi2_sync(int flag)
{
    phi2_sync = flag != 0;
}

bool phi2_sync_enabled()
{
    return phi2_sync;
}

int pending_write_count()
{
    return pending_writes;
}

void reset_nes_command_state()
{
    pending_writes = 0;
    phi2_sync = false;
    unreported_send_failure = false;
}
