/*
 * Ties a Squirrel machine to its NES worker and keeps each run's log and failure bookkeeping in
 * the worker's script_state. Natives recover the worker from the machine's foreign pointer, check
 * the script's `d` against it, send their output lines through one shared line budget, and report
 * device failures so that every failure is counted but only the first one's line is kept.
 */
#include "operations/nes/mapper_script_run.h"

#include "operations/thread_nes.h"

ThreadNES &script_worker(HSQUIRRELVM v)
{
    return *static_cast<ThreadNES *>(sq_getforeignptr(v));
}

int get_device_arg(HSQUIRRELVM v, ThreadNES **out)
{
    SQUserPointer d = nullptr;
    // In a native, stack position 1 holds the environment, so `d` is at 2; a user pointer
    // belonging to any other machine's worker fails the comparison.
    if (SQ_FAILED(sq_getuserpointer(v, 2, &d)) || d != sq_getforeignptr(v)) {
        sq_throwerror(v, "1st argument must be d (userpointer)");
        return -1;
    }
    *out = &script_worker(v);
    return 0;
}

void interrupt_vm(HSQUIRRELVM v)
{
    sq_interrupt(v);
}

void emit_script_line(HSQUIRRELVM v, const QString &text, bool red)
{
    ThreadNES &thread = script_worker(v);
    int &lines = thread.script_state.output_lines;
    if (lines > script_output_line_limit)
        return;
    if (++lines > script_output_line_limit) {
        emit thread.err(QStringLiteral("Script output limit reached."));
        interrupt_vm(v);
        return;
    }
    const QString shown = shown_name(text);
    if (red)
        emit thread.err(shown);
    else
        emit thread.msg(shown);
}

QString record_transfer_failure(ThreadNES &thread, TransferKind kind, qint64 buffer_index)
{
    // The offset in the file: a dump or flash buffer is the image, a save sits behind 16 bytes.
    const NesMode mode = NesMode(thread.mode);
    const bool whole_image = mode == NesMode::Dump || mode == NesMode::Flash;
    // Example: a save buffer index of 16 is file offset 0, while a dump index of 0x8000 stays
    // 0x8000.
    const qint64 offset = whole_image ? buffer_index : buffer_index - 16;
    QString words;
    if (kind == TransferKind::Read)
        words = QStringLiteral("Read error : ");
    else
        words = mode == NesMode::Flash ? QStringLiteral("Flash error : ") : QStringLiteral("Write error : ");
    return record_device_failure(thread, words + QString::number(offset));
}

QString record_lost_write(ThreadNES &thread)
{
    return record_device_failure(thread, QStringLiteral("Device write error."));
}

QString record_device_failure(ThreadNES &thread, const QString &line)
{
    ++thread.script_state.device_failures;
    // Later failures only raise device_failures, so the first line survives.
    if (thread.script_state.transfer_failure.isEmpty())
        thread.script_state.transfer_failure = line;
    return line;
}
