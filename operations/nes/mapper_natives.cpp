/*
 * Implements the natives that mapper scripts call and groups them by mode. Each native checks its
 * arguments on the Squirrel stack and finds the worker through `d`. It then either queues register
 * writes and flushes them, or moves one block between the device and the worker's buffer at
 * prg_pos or chr_pos. Every transfer passes one window check and advances its position, emitting
 * progress, only after it has fully succeeded. Device failures are recorded on the worker and
 * raised as the script's error.
 */
#include "operations/nes/mapper_natives.h"

#include "device/nes_command_set.h"
#include "operations/nes/mapper_script_run.h"
#include "operations/thread_nes.h"

#include <algorithm>
#include <climits>

namespace {

const SQChar number_error[] = "argument number error";
const SQChar type_error[] = "argument type error";
const SQChar show_log_error[] = "show_log:wrong parameter";
const SQChar range_error[] = "transfer outside the buffer";

// Only OT_INTEGER passes, so a float such as 1.0 counts as a type error.
bool is_integer(HSQUIRRELVM v, SQInteger idx)
{
    return sq_gettype(v, idx) == OT_INTEGER;
}

SQInteger integer_at(HSQUIRRELVM v, SQInteger idx)
{
    // Starts at 0, so a slot that cannot be read as an integer gives 0; callers check the type
    // first.
    SQInteger value = 0;
    sq_getinteger(v, idx, &value);
    return value;
}

int low16(SQInteger value)
{
    // -1 becomes 0xFFFF and 0x12345 becomes 0x2345.
    return int(value & 0xFFFF);
}

// Address and length of the transfer natives: the count, both types, then `d`.
struct Transfer {
    ThreadNES *worker = nullptr;
    int address = 0;
    int length = 0; // the low 16 bits of the script's length
};

SQInteger take_transfer(HSQUIRRELVM v, Transfer &t)
{
    // Four slots: this, d, address and length. The types are checked before d, so a non-integer
    // address fails with the type message even when d is bad too.
    if (sq_gettop(v) < 4)
        return sq_throwerror(v, number_error);
    if (!is_integer(v, 3) || !is_integer(v, 4))
        return sq_throwerror(v, type_error);
    if (get_device_arg(v, &t.worker) < 0)
        return SQ_ERROR;
    t.address = low16(integer_at(v, 3));
    // A length of 0x10000 becomes 0 and moves nothing.
    t.length = low16(integer_at(v, 4));
    return SQ_OK;
}

// The buffer bytes [pos, pos + length), or null after raising the error: a transfer that would
// pass either end of the buffer moves nothing.
uchar *transfer_window(HSQUIRRELVM v, ThreadNES &w, int pos, int length)
{
    // The sum is taken in 64 bits so that it cannot wrap; with total_size 0x8000, pos 0x7C00 and
    // length 0x800 it reaches 0x8400 and is refused.
    if (!w.buffer || pos < 0 || qint64(pos) + length > w.total_size) {
        sq_throwerror(v, range_error);
        return nullptr;
    }
    return w.buffer + pos;
}

SQInteger raise_transfer_failure(HSQUIRRELVM v, ThreadNES &w, TransferKind kind, qint64 index)
{
    // The text that record_transfer_failure keeps on the worker also becomes the script's error.
    return sq_throwerror(v, record_transfer_failure(w, kind, index).toUtf8().constData());
}

SQInteger raise_device_write_failure(HSQUIRRELVM v)
{
    return sq_throwerror(v, record_lost_write(script_worker(v)).toUtf8().constData());
}

void advance(ThreadNES &w, int &pos, int length)
{
    pos += length;
    // Progress is reported once per whole transfer, as the new position over total_size.
    emit w.set_progress(pos, w.total_size);
}

// `read(at)` returns the bytes it delivered; fewer than asked leave the position where it was.
template <typename Read>
SQInteger read_at(HSQUIRRELVM v, ThreadNES &w, int &pos, int length, Read read)
{
    uchar *at = transfer_window(v, w, pos, length);
    if (!at)
        return SQ_ERROR;
    const int delivered = read(at);
    // A negative result counts as nothing delivered; otherwise the failure index is pos plus what
    // arrived, so pos 0x4000 with 0x300 of 0x400 bytes gives 0x4300.
    if (delivered < 0 || delivered < length)
        return raise_transfer_failure(v, w, TransferKind::Read, qint64(pos) + std::max(delivered, 0));
    advance(w, pos, length);
    return SQ_OK;
}

// `write(at)` returns whether every command block was written.
template <typename Write>
SQInteger write_from(HSQUIRRELVM v, ThreadNES &w, int &pos, int length, Write write)
{
    const uchar *at = transfer_window(v, w, pos, length);
    if (!at)
        return SQ_ERROR;
    // A write reports no partial count, so the failure index is the start of the transfer.
    if (!write(at))
        return raise_transfer_failure(v, w, TransferKind::Write, pos);
    advance(w, pos, length);
    return SQ_OK;
}

// Pairs from position 3 while a pair starts below the top: each is queued before the next is looked
// at, so a type error part-way leaves the earlier pairs queued and flushes nothing. An unpaired last
// argument is ignored; `d` is not looked at.
SQInteger queue_pairs(HSQUIRRELVM v, NesWriteKind kind, bool (*flush)())
{
    const SQInteger top = sq_gettop(v);
    if (top < 4)
        return sq_throwerror(v, number_error);
    // With top 7 the pairs are slots 3-4 and 5-6; slot 7 starts no pair because it is not below
    // the top.
    for (SQInteger i = 3; i < top; i += 2) {
        if (!is_integer(v, i) || !is_integer(v, i + 1))
            return sq_throwerror(v, type_error);
        // The value keeps its low 8 bits, so 0x1FF is queued as 0xFF.
        queue_write(kind, low16(integer_at(v, i)), int(integer_at(v, i + 1) & 0xFF));
    }
    // A failed flush becomes the lost-write error recorded on the worker.
    return flush() ? SQ_OK : raise_device_write_failure(v);
}

// cpu_wd and ppu_wd share one native, so both read through the CPU path into prg_pos.
const NativeBinding dump_natives[] = {
    {"cpu_write", native_cpu_write},   {"cpu_read", native_cpu_read},
    {"ppu_read", native_ppu_read},     {"cpu_wd", native_write_then_read},
    {"ppu_wd", native_write_then_read}, {"set_synphi2", native_set_synphi2},
    {"show_log", native_show_log},
};
const NativeBinding flash_natives[] = {
    {"cpu_write", native_cpu_write},             {"ppu_write", native_ppu_write},
    {"flash_configure", native_flash_configure}, {"cpu_write_flash", native_cpu_write_flash},
    {"prg_flash", native_prg_flash},             {"chr_flash", native_chr_flash},
    {"show_log", native_show_log},
};
// Both save tables bind ram_read_write: as a read at prg_pos when reading save RAM, as a write
// from prg_pos when writing it.
const NativeBinding save_read_natives[] = {
    {"cpu_write", native_cpu_write},
    {"ram_read_write", native_cpu_read},
    {"show_log", native_show_log},
};
const NativeBinding save_write_natives[] = {
    {"cpu_write", native_cpu_write},
    {"ram_read_write", native_ram_write},
    {"show_log", native_show_log},
};

// The count comes from the array's own size, so it cannot drift from the table.
template <size_t N>
NativeList list_of(const NativeBinding (&bindings)[N])
{
    return {bindings, int(N)};
}

} // namespace

NativeList natives_of_mode(NesMode mode)
{
    switch (mode) {
    case NesMode::Dump: return list_of(dump_natives);
    case NesMode::Flash: return list_of(flash_natives);
    case NesMode::ReadSave: return list_of(save_read_natives);
    case NesMode::WriteSave: return list_of(save_write_natives);
    // A value other than the four modes gives an empty list, and run_mapper_script turns that
    // down.
    default: return {nullptr, 0};
    }
}

SQInteger native_cpu_write(HSQUIRRELVM v)
{
    return queue_pairs(v, NesWriteKind::Cpu, flush_cpu_writes);
}

SQInteger native_ppu_write(HSQUIRRELVM v)
{
    return queue_pairs(v, NesWriteKind::Ppu, flush_ppu_writes);
}

SQInteger native_cpu_write_flash(HSQUIRRELVM v)
{
    return queue_pairs(v, NesWriteKind::CpuFlash, flush_cpu_flash_writes);
}

SQInteger native_cpu_read(HSQUIRRELVM v)
{
    Transfer t;
    if (SQ_FAILED(take_transfer(v, t)))
        return SQ_ERROR;
    // The read fills the buffer at prg_pos and moves prg_pos on by the length.
    return read_at(v, *t.worker, t.worker->prg_pos, t.length,
                   [&](uchar *at) { return nes_cpu_read_synced(t.address, at, t.length); });
}

SQInteger native_ppu_read(HSQUIRRELVM v)
{
    Transfer t;
    if (SQ_FAILED(take_transfer(v, t)))
        return SQ_ERROR;
    // 0x4123 becomes 0x0123.
    const int address = t.address & 0x3FFF; // PPU space is 16 KiB
    return read_at(v, *t.worker, t.worker->chr_pos, t.length,
                   [&](uchar *at) { return nes_ppu_read_synced(address, at, t.length); });
}

SQInteger native_write_then_read(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (top < 4)
        return sq_throwerror(v, number_error);
    if (!is_integer(v, 3) || !is_integer(v, 4))
        return sq_throwerror(v, type_error);
    quint16 addresses[write_then_read_max_pairs];
    quint8 values[write_then_read_max_pairs];
    int count = 0;
    // Pairs start at slot 5, after the address and the length; after 128 pairs the loop stops, and
    // any further arguments are neither checked nor used.
    for (SQInteger i = 5; i < top && count < write_then_read_max_pairs; i += 2, ++count) {
        if (!is_integer(v, i) || !is_integer(v, i + 1))
            return sq_throwerror(v, type_error);
        // The casts keep 16 bits of each address and 8 bits of each value.
        addresses[count] = quint16(integer_at(v, i));
        values[count] = quint8(integer_at(v, i + 1));
    }
    ThreadNES *w = nullptr;
    // d is looked up only once every pair has passed its type check.
    if (get_device_arg(v, &w) < 0)
        return SQ_ERROR;
    const int address = low16(integer_at(v, 3));
    const int length = low16(integer_at(v, 4));
    return read_at(v, *w, w->prg_pos, length, [&](uchar *at) {
        return nes_write_list_then_read(address, at, length, addresses, values, count);
    });
}

SQInteger native_prg_flash(HSQUIRRELVM v)
{
    Transfer t;
    if (SQ_FAILED(take_transfer(v, t)))
        return SQ_ERROR;
    // Writes from prg_pos, which advances only when every block was written.
    return write_from(v, *t.worker, t.worker->prg_pos, t.length,
                      [&](const uchar *at) { return nes_write_prg_block(t.address, at, t.length); });
}

SQInteger native_chr_flash(HSQUIRRELVM v)
{
    Transfer t;
    if (SQ_FAILED(take_transfer(v, t)))
        return SQ_ERROR;
    return write_from(v, *t.worker, t.worker->chr_pos, t.length,
                      [&](const uchar *at) { return nes_write_chr_block(t.address, at, t.length); });
}

SQInteger native_ram_write(HSQUIRRELVM v)
{
    Transfer t;
    if (SQ_FAILED(take_transfer(v, t)))
        return SQ_ERROR;
    // Writes the save data from prg_pos, the same position that a save read fills.
    return write_from(v, *t.worker, t.worker->prg_pos, t.length,
                      [&](const uchar *at) { return nes_cpu_write_block(t.address, at, t.length); });
}

SQInteger native_flash_configure(HSQUIRRELVM v)
{
    // Six slots: this, d and four integers; this native never looks d up.
    if (sq_gettop(v) < 6)
        return sq_throwerror(v, number_error);
    int values[4];
    for (int i = 0; i < 4; ++i) {
        if (!is_integer(v, 3 + i))
            return sq_throwerror(v, type_error);
        // Each value keeps its low 16 bits.
        values[i] = low16(integer_at(v, 3 + i));
    }
    if (!nes_flash_configure(values[0], values[1], values[2], values[3]))
        return raise_device_write_failure(v);
    return SQ_OK;
}

SQInteger native_set_synphi2(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 3)
        return sq_throwerror(v, number_error);
    if (!is_integer(v, 3))
        return sq_throwerror(v, type_error);
    // Any non-zero integer is passed on as 1.
    set_phi2_sync(integer_at(v, 3) != 0 ? 1 : 0);
    return SQ_OK;
}

// The text goes out as it is: never as a format.
SQInteger native_show_log(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 3)
        return sq_throwerror(v, number_error);
    if (sq_gettype(v, 3) != OT_STRING)
        return sq_throwerror(v, show_log_error);
    ThreadNES *w = nullptr;
    // d is checked before the text is read, so a bad d fails even when the text is good.
    if (get_device_arg(v, &w) < 0)
        return SQ_ERROR;
    const SQChar *text = nullptr;
    sq_getstring(v, 3, &text);
    // The length comes from the string's size, capped at INT_MAX, so zero bytes inside the text do
    // not cut it short.
    emit_script_line(v, QString::fromUtf8(text, int(std::min<SQInteger>(sq_getsize(v, 3), INT_MAX))), false);
    return SQ_OK;
}
