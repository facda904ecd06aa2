#include "operations/nes/mapper_script_host.h"

#include "device/nes_command_set.h"
#include "operations/delay.h"
#include "operations/nes/mapper_natives.h"
#include "operations/thread_nes.h"
#include "squirrel/sqstdaux.h"
#include "squirrel/sqstdio.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int erase_poll_ms = 1000;
constexpr int erase_poll_bytes = 1024;
constexpr int prg_poll_address = 0xE000;
constexpr int chr_poll_address = 0;
constexpr uchar erased_byte = 0xFF;

// A chip that is still erasing answers, busy, and is polled until Cancel; only a reader that is gone
// delivers nothing. The SFC flash worker bounds its whole erase by 1 + its estimate (a second per
// 64 KiB); a reader's silence does not grow with the chip, so this bound is fixed: five silent polls
// in a row, the SFC allowance for a 256 KiB chip, ample for a reader that only stalls.
constexpr int silent_polls_allowed = 5;

// Publishes the running machine for interrupt_mapper_script (null when the run ends).
void set_running_vm(ThreadNES &thread, HSQUIRRELVM v)
{
    MapperScriptState &state = thread.script_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running_vm = v;
    if (v && state.interrupt_requested)
        interrupt_vm(v);
}

// Cancel or the window closing asked to stop the worker's scripts: no further entry point runs.
bool interrupt_requested(ThreadNES &thread)
{
    MapperScriptState &state = thread.script_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.interrupt_requested;
}

// The first `count` characters; a surrogate pair is one character and is never split.
QString first_characters(const QString &text, int count)
{
    int end = 0;
    for (int characters = 0; characters < count && end < text.size(); ++characters)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
    return text.left(end);
}

// Waits for the chip erase: a poll a second, each read into its own cleared buffer with the plain
// read, until the chip reads erased. A read that delivers nothing is not an erased chip. Cancel
// ends it with false; so do silent polls in a row, with the red line the worker ends with.
bool erase_poll(ThreadNES &thread, bool chr)
{
    uchar poll[erase_poll_bytes];
    for (int silent = 0;;) {
        delay_ms(erase_poll_ms);
        std::memset(poll, 0, sizeof poll);
        const int delivered = chr ? nes_ppu_read(chr_poll_address, poll, erase_poll_bytes)
                                  : nes_cpu_read(prg_poll_address, poll, erase_poll_bytes);
        if (delivered > 0 && poll[0] == erased_byte)
            return true;
        silent = delivered > 0 ? 0 : silent + 1;
        if (silent == silent_polls_allowed) {
            record_device_failure(thread, chr ? QStringLiteral("Erase CHR error: the reader stopped answering.")
                                              : QStringLiteral("Erase PRG error: the reader stopped answering."));
            return false;
        }
        if (thread.cancel_flag.load() != 0)
            return false;
    }
}

// A script that suspends its machine has not finished, and its frames stay on the machine's stack:
// nothing more may run on it.
bool is_suspended(HSQUIRRELVM v)
{
    return sq_getvmstate(v) == SQ_VMSTATE_SUSPENDED;
}

// True, after a red line that names `where`, when the script left its machine suspended.
bool left_suspended(HSQUIRRELVM v, ThreadNES &thread, const QString &where)
{
    if (!is_suspended(v))
        return false;
    emit thread.err(QStringLiteral("The script suspended in %1 instead of returning.").arg(where));
    return true;
}

// Cancel, the window closing or a suspended machine: no further entry point runs.
bool run_stops(HSQUIRRELVM v, ThreadNES &thread)
{
    return interrupt_requested(thread) || is_suspended(v);
}

// One entry point with `d` and two integers.
int call_entry(HSQUIRRELVM v, ThreadNES &thread, const SQChar *entry, SQInteger first, SQInteger second)
{
    const SQInteger integers[2] = {first, second};
    const int result = call_script_function(v, entry, &thread, 2, integers);
    left_suspended(v, thread, QString::fromUtf8(entry));
    return result;
}

// One entry point between its two white lines; the closing line whatever it returned.
int entry_step(HSQUIRRELVM v, ThreadNES &thread, const char *opening, const SQChar *entry, SQInteger first,
               SQInteger second, const char *closing)
{
    emit thread.msg(QString::fromLatin1(opening));
    const int result = call_entry(v, thread, entry, first, second);
    emit thread.msg(QString::fromLatin1(closing));
    return result;
}

// Pushes the root table and the value of its slot `name`; false, with only the root table pushed,
// when there is no such slot.
bool push_root_slot(HSQUIRRELVM v, const SQChar *name)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    return SQ_SUCCEEDED(sq_get(v, -2));
}

bool root_defines(HSQUIRRELVM v, const SQChar *name)
{
    const SQInteger top = sq_gettop(v);
    const bool found = push_root_slot(v, name);
    sq_settop(v, top);
    return found;
}

// The erase of one chip: the entry point, then the poll. The poll decides whether the chip is
// erased, but a chip whose erase entry point failed, or whose erase command never reached the
// reader, was never told to erase: polled, it would keep the run waiting for ever, or pass for
// erased on a first byte that happens to read 0xFF and be programmed over old data. A script
// without the entry point leaves it to the poll (a chip already blank).
bool erase_step(HSQUIRRELVM v, ThreadNES &thread, bool chr, SQInteger first, SQInteger second)
{
    emit thread.msg(chr ? QStringLiteral("Start erase CHR...") : QStringLiteral("Start erase PRG..."));
    const SQChar *entry = chr ? "ppu_erase" : "cpu_erase";
    const bool defined = root_defines(v, entry);
    const int failures_before = thread.script_state.device_failures;
    const int result = call_entry(v, thread, entry, first, second);
    if (run_stops(v, thread))
        return false;
    if ((defined && result < 0) || thread.script_state.device_failures != failures_before) {
        emit thread.err(chr ? QStringLiteral("Erase CHR error: the erase command did not reach the reader.")
                            : QStringLiteral("Erase PRG error: the erase command did not reach the reader."));
        return false;
    }
    if (!erase_poll(thread, chr))
        return false;
    emit thread.msg(chr ? QStringLiteral("Erase CHR finish.") : QStringLiteral("Erase PRG finish."));
    return true;
}

} // namespace

bool run_mapper_script(ThreadNES &thread)
{
    const NativeList natives = natives_of_mode(NesMode(thread.mode));
    if (natives.count == 0) {
        emit thread.msg(QStringLiteral("Unknow operate!"));
        return false;
    }
    thread.script_state.output_lines = 0;
    thread.script_state.transfer_failure.clear();
    thread.script_state.device_failures = 0;

    HSQUIRRELVM v = create_script_vm(thread);
    for (int i = 0; i < natives.count; ++i)
        register_native(v, natives.bindings[i].name, natives.bindings[i].native);
    set_running_vm(thread, v);
    bool result = execute_mapper_operation(v, thread);
    set_running_vm(thread, nullptr);
    // Writes phi2 sync still holds for a read that never came belong to this run, whatever its
    // outcome: a script's closing writes (save RAM off, say) must reach the board now, and nothing
    // may be left for the next run, which may meet another cartridge.
    if (!flush_all_writes()) {
        record_lost_write(thread);
        result = false;
    }
    if (!is_suspended(v)) // else the top is the suspended frames' (see call_script_function)
        sq_pop(v, 1);
    sq_close(v);
    return result;
}

HSQUIRRELVM create_script_vm(ThreadNES &thread)
{
    HSQUIRRELVM v = sq_open(script_initial_stack);
    sq_setforeignptr(v, &thread);
    sq_setprintfunc(v, script_print, script_print);
    sq_pushroottable(v);
    sqstd_seterrorhandlers(v);
    sqstd_register_iolib(v);
    return v;
}

void register_native(HSQUIRRELVM v, const SQChar *name, SQFUNCTION native)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, native, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

bool execute_mapper_operation(HSQUIRRELVM v, ThreadNES &thread)
{
    const QByteArray path = QString::fromWCharArray(thread.script_path).toUtf8();
    if (SQ_FAILED(sqstd_dofile(v, path.constData(), SQFalse, SQTrue))
        || left_suspended(v, thread, QStringLiteral("its top-level code"))) {
        emit thread.err(QStringLiteral("dump core script error\n"));
        return false;
    }

    // Every dump, flash and save entry point counts: one failure fails the run.
    bool failed = false;
    // One counted entry point; false when the run stops behind it.
    auto step = [&](const char *opening, const SQChar *entry, SQInteger first, SQInteger second,
                    const char *closing) {
        failed |= entry_step(v, thread, opening, entry, first, second, closing) < 0;
        return !run_stops(v, thread);
    };
    const SQInteger prg = thread.prg_size;
    const SQInteger chr = thread.chr_size;
    const SQInteger probe = thread.probe_crc;
    switch (NesMode(thread.mode)) {
    case NesMode::Dump:
        if (!step("Start dump PRG...", "cpu_dump", prg, probe, "Dump PRG finish."))
            return false;
        if (chr != 0 && !step("Start dump CHR...", "ppu_dump", chr, probe, "Dump CHR finish."))
            return false;
        break;
    case NesMode::Flash:
        if (!erase_step(v, thread, false, prg, probe))
            return false;
        if (chr != 0 && !erase_step(v, thread, true, chr, chr))
            return false;
        if (!step("Start flash PRG...", "cpu_flash", prg, prg, "Flash PRG finish."))
            return false;
        if (chr != 0 && !step("Start flash CHR...", "ppu_flash", chr, chr, "Flash CHR finish."))
            return false;
        break;
    case NesMode::ReadSave:
        if (!step("Read SRAM...", "ram_dump", prg, prg, "SRAM read finish."))
            return false;
        break;
    case NesMode::WriteSave:
        if (!step("Write SRAM...", "ram_dump", prg, probe, "SRAM write finish."))
            return false;
        break;
    default:
        return false;
    }
    return !failed;
}

int call_script_function(HSQUIRRELVM v, const SQChar *name, SQUserPointer d, int count,
                         const SQInteger *integers)
{
    const SQInteger top = sq_gettop(v);
    if (!push_root_slot(v, name)) {
        sq_settop(v, top);
        return -1;
    }
    sq_pushroottable(v);
    sq_pushuserpointer(v, d);
    for (int i = 0; i < count; ++i)
        sq_pushinteger(v, integers[i]);
    const SQRESULT result = sq_call(v, count + 2, SQFalse, SQTrue);
    // The stack of a suspended machine is its suspended frames': only sq_close may end them.
    if (is_suspended(v))
        return -1;
    sq_settop(v, top);
    return SQ_FAILED(result) ? -1 : 0;
}

void script_print(HSQUIRRELVM v, const SQChar *format, ...)
{
    // Room for the longest line in the widest characters; anything beyond is cut anyway.
    char bytes[4 * script_print_max_length + 1];
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(bytes, sizeof bytes, format, args);
    va_end(args);
    if (wanted < 0)
        return;
    const int length = std::min<int>(wanted, int(sizeof bytes) - 1);
    emit_script_line(v, first_characters(QString::fromUtf8(bytes, length), script_print_max_length), true);
}

void interrupt_mapper_script(ThreadNES &thread)
{
    MapperScriptState &state = thread.script_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.interrupt_requested = true;
    if (state.running_vm)
        interrupt_vm(state.running_vm);
}

void clear_script_interrupt(ThreadNES &thread)
{
    MapperScriptState &state = thread.script_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.interrupt_requested = false;
}
