#pragma once
// What the mapper-script host and its natives share about one script run: the worker behind the
// machine (the foreign pointer, and `d` as scripts hand it back), the lines the script puts into the
// log, and the first device failure of the run. The natives need nothing of the host beyond this;
// the host builds the machine and calls the script on top of it.

#include "squirrel/squirrel.h"

#include <QString>

class ThreadNES;

// Lines one script run may put into the log (print, error reports, show_log); the next one stops it.
constexpr int script_output_line_limit = 10000;

// The worker whose script this machine runs.
ThreadNES &script_worker(HSQUIRRELVM v);

// Reads `d` at stack position 2: it must be this machine's own worker. 0 with *out set, or -1 after
// raising "1st argument must be d (userpointer)". The script's pointer is only compared, never used.
int get_device_arg(HSQUIRRELVM v, ThreadNES **out);

// The one place the engine is told to stop a running script. Safe from any thread.
void interrupt_vm(HSQUIRRELVM v);

// One line of the script's output, escaped for the console, white or red. Past the output limit the
// line is dropped; the first one past it gives "Script output limit reached." and interrupts the
// machine.
void emit_script_line(HSQUIRRELVM v, const QString &text, bool red);

// Notes the first device failure of this run, the red line the worker ends with, also when the
// script catches the error; returns `line`.
QString record_device_failure(ThreadNES &thread, const QString &line);

// The same for writes that never reached the board (a bank, RAM-enable or flash command): what
// follows would read or program the wrong place. "Device write error.".
QString record_lost_write(ThreadNES &thread);

// The same for a transfer that moved less than asked; `buffer_index` is where data went missing.
enum class TransferKind { Read, Write };
QString record_transfer_failure(ThreadNES &thread, TransferKind kind, qint64 buffer_index);
