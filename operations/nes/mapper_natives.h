#pragma once
// The native functions mapper scripts call: the NES/FC commands, moving data between the device
// and the worker's buffer, and the script's own log line.
//
// Stack positions: 1 is `this`, 2 is `d`, the native's arguments follow from 3; the counts tested
// include `this`. The first failing check raises its message and the native returns -1; on success
// it returns 0 and the script receives no value. Only integers pass as numbers, only strings as text.

#include "squirrel/squirrel.h"

enum class NesMode; // operations/thread_nes.h

struct NativeBinding {
    const SQChar *name; // as scripts call it
    SQFUNCTION native;
};

struct NativeList {
    const NativeBinding *bindings;
    int count;
};

// The natives of a mode in registration order; empty for any other value.
NativeList natives_of_mode(NesMode mode);

// The most address/value pairs cpu_wd and ppu_wd take.
constexpr int write_then_read_max_pairs = 128;

SQInteger native_cpu_write(HSQUIRRELVM v);       // pairs: queue_write each, then flush_cpu_writes
SQInteger native_cpu_read(HSQUIRRELVM v);        // address, length: synced CPU read at prg_pos
SQInteger native_ppu_read(HSQUIRRELVM v);        // address AND 0x3FFF, length: synced PPU read at chr_pos
SQInteger native_write_then_read(HSQUIRRELVM v); // address, length, pairs: 0x13 read at prg_pos
SQInteger native_set_synphi2(HSQUIRRELVM v);     // flag
SQInteger native_ppu_write(HSQUIRRELVM v);       // pairs, then flush_ppu_writes
SQInteger native_flash_configure(HSQUIRRELVM v); // four integers
SQInteger native_cpu_write_flash(HSQUIRRELVM v); // pairs, then flush_cpu_flash_writes
SQInteger native_prg_flash(HSQUIRRELVM v);       // address, length: PRG bulk write from prg_pos
SQInteger native_chr_flash(HSQUIRRELVM v);       // address, length: CHR bulk write from chr_pos
SQInteger native_ram_write(HSQUIRRELVM v);       // address, length: CPU bulk write from prg_pos
SQInteger native_show_log(HSQUIRRELVM v);        // text: a white line
