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
            const NesWriteList run{pending_write_addresses + i, pending_write_values + i, end - i};
            if (send_write_list_then_read(0, nullptr, 0, run, NesWriteList{}) != 0)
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
    // The plain reads send whatever waits before they read.
    if (!phi2_sync || length <= 0 || !buffer || !nes_from_bulk_read_version())
        return plain_read(address, buffer, length);
    NesWriteList riding;
    if (!take_riding_writes(&riding))
        return 0;  // the board is not in the state the read relies on
    return qMax(send_write_list_then_read(address, buffer, length, riding, NesWriteList{}), 0);
}

// Sends the entries before `from`, drops the rest and empties the queue.
bool send_and_empty(int from)
{
    const bool sent = send_entries(0, from);
    pending_writes = 0;
    const bool failed_before = take_unreported_failure();
    return sent && !failed_before;
}

} // namespace

bool send_waiting_writes()
{
    return send_and_empty(pending_writes);
}

bool take_riding_writes(NesWriteList *riding)
{
    int from = pending_writes;
    if (nes_from_bulk_read_version()) {
        while (from > 0 && pending_write_kinds[from - 1] == NesWriteKind::Cpu)
            --from;
    }
    *riding = NesWriteList{pending_write_addresses + from, pending_write_values + from, pending_writes - from};
    return send_and_empty(from);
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

bool flush_all_writes()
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

void clear_nes_write_queue()
{
    pending_writes = 0;
    unreported_send_failure = false;
}

void reset_nes_command_state()
{
    clear_nes_write_queue();
    phi2_sync = false;
}
