#pragma once
// The mapper-script host: one Squirrel machine per script run of the NES/FC worker. It registers
// the natives of the worker's mode, loads the script at ThreadNES::script_path, calls the mode's
// entry points between their log lines and, for a flash, polls the chip erases.
//
// The machine's foreign pointer is the worker; scripts get it as the user pointer `d`, the first
// argument of every entry point, and hand it back to the natives. Everything runs on the worker's
// thread except interrupt_mapper_script.
//
// The natives stand below the host: all they use of it is in mapper_script_run.h (the worker behind
// a machine, get_device_arg, the script's lines, the run's device failures); the host takes the
// natives of each mode from mapper_natives.h.

#include "operations/nes/mapper_script_run.h"
#include "squirrel/squirrel.h"

class ThreadNES;

// The longest line script_print emits, in characters.
constexpr int script_print_max_length = 1023;
// The stack a machine starts with.
constexpr int script_initial_stack = 1024;

// Runs the script in the worker's mode; true when the script loaded and every dump, flash or save
// entry point it was asked for succeeded. A mode that is no NesMode: "Unknow operate!", false.
bool run_mapper_script(ThreadNES &thread);

// A machine for the worker with the root table pushed, its print and error function script_print,
// the standard error handlers and the io library.
HSQUIRRELVM create_script_vm(ThreadNES &thread);

// Binds `native` under `name` in the root table.
void register_native(HSQUIRRELVM v, const SQChar *name, SQFUNCTION native);

// Loads the script and calls the mode's entry points with their log lines.
bool execute_mapper_operation(HSQUIRRELVM v, ThreadNES &thread);

// Calls the global function `name` with `d` and `count` integers. 0 on success, negative when the
// function is missing (nothing printed), failed (reported by the error handler) or left the machine
// suspended (nothing printed; the stack then stays as the suspended frames left it).
int call_script_function(HSQUIRRELVM v, const SQChar *name, SQUserPointer d, int count,
                         const SQInteger *integers);

// The machine's print and error function: formats the engine's format with its arguments and
// emits at most script_print_max_length characters of it as one red line.
void script_print(HSQUIRRELVM v, const SQChar *format, ...);

// --- the window's shutdown

// Interrupts the machine that runs now and every one the worker starts until its next run begins.
// Safe from any thread.
void interrupt_mapper_script(ThreadNES &thread);
// Called by the worker as a run begins: earlier interrupt requests no longer apply.
void clear_script_interrupt(ThreadNES &thread);
