// The io library: the stream and file classes, dofile/loadfile, the standard streams, and the C helpers the
// host uses to load and run script files.
#ifndef ZURAZI_SQSTDIO_H
#define ZURAZI_SQSTDIO_H

#include "squirrel.h"

// Type tags of the stream base class and of file; a tag check on the base accepts every stream.
#define SQSTD_STREAM_TYPE_TAG 0x80000000
#define SQSTD_FILE_TYPE_TAG (SQSTD_STREAM_TYPE_TAG | 0x00000001)

// Origins for sqstd_fseek.
#define SQ_SEEK_CUR 0
#define SQ_SEEK_END 1
#define SQ_SEEK_SET 2

typedef void *SQFILE;

SQFILE sqstd_fopen(const SQChar *filename, const SQChar *mode);
SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file);
SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file);
SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin);
SQInteger sqstd_ftell(SQFILE file);
SQInteger sqstd_fflush(SQFILE file);
SQInteger sqstd_fclose(SQFILE file);
SQInteger sqstd_feof(SQFILE file);

// Pushes a new file instance wrapping `file`; with `own` the instance closes it when collected.
SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own);
// Reads the handle of the file instance at `idx`.
SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE *file);

// Compiles a script file and pushes its main closure; with `printerror` a compile error goes through the
// compiler error handler.
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar *filename, SQBool printerror);
// Loads a script file and calls it with the value on top of the stack as `this`; with `retval` its result is
// pushed.
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar *filename, SQBool retval, SQBool printerror);
// Bytecode serialisation is not supported by this engine: always fails with an error.
SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar *filename);

// Registers `stream`, `file`, `dofile`, `loadfile`, `writeclosuretofile`, `stdin`, `stdout` and `stderr` in
// the table on top of the stack.
SQRESULT sqstd_register_iolib(HSQUIRRELVM v);

#endif
