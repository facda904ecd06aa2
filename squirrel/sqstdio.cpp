// The io library, written against the public embedding API only.
#include "sqstdio.h"

#include <cstdio>
#include <new>

namespace {

// What a file instance holds: the C stream and whether closing the instance closes it.
struct StdFile {
    FILE *handle;
    bool owns;

    // A borrowed stream (stdout, a host's) stays usable: only an owned one is closed.
    void close()
    {
        if (handle && owns) {
            fclose(handle);
            handle = nullptr;
            owns = false;
        }
    }
};

SQInteger releaseFile(SQUserPointer p, SQInteger /*size*/)
{
    StdFile *file = static_cast<StdFile *>(p);
    file->close();
    delete file;
    return 1;
}

// Gives the instance at `idx` its handle; on failure the handle is left to the caller.
SQRESULT bindFile(HSQUIRRELVM v, SQInteger idx, FILE *handle, bool owns)
{
    StdFile *file = new (std::nothrow) StdFile{handle, owns};
    if (!file)
        return sq_throwerror(v, "out of memory");
    if (SQ_FAILED(sq_setinstanceup(v, idx, file))) {
        delete file;
        return sq_throwerror(v, "cannot create file");
    }
    sq_setreleasehook(v, idx, releaseFile);
    return SQ_OK;
}

// Every stream method starts here: `this` must be a stream instance with an open handle.
StdFile *selfStream(HSQUIRRELVM v)
{
    SQUserPointer up = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &up, reinterpret_cast<SQUserPointer>(SQSTD_STREAM_TYPE_TAG)))) {
        sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    StdFile *file = static_cast<StdFile *>(up);
    if (!file || !file->handle) {
        sq_throwerror(v, "the stream is invalid");
        return nullptr;
    }
    return file;
}

SQInteger streamLen(FILE *f)
{
    long prev = ftell(f);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, prev, SEEK_SET);
    return size;
}

template <typename T> bool readValue(StdFile *self, T *out)
{
    return fread(out, 1, sizeof(T), self->handle) == sizeof(T);
}

template <typename T> bool writeValue(StdFile *self, T value)
{
    return fwrite(&value, 1, sizeof(T), self->handle) == sizeof(T);
}

SQInteger stream_readblob(HSQUIRRELVM v)
{
    if (!selfStream(v))
        return SQ_ERROR;
    return sq_throwerror(v, "readblob needs the blob library, which is not available");
}

// readn(format): 'l' 64-bit, 'i' 32-bit, 's' 16-bit, 'w' unsigned 16-bit, 'c' 8-bit, 'b' unsigned 8-bit,
// 'f' float, 'd' double; host byte order.
SQInteger stream_readn(HSQUIRRELVM v)
{
    StdFile *self = selfStream(v);
    if (!self)
        return SQ_ERROR;
    SQInteger format = 0;
    sq_getinteger(v, 2, &format);
    bool ok = false;
    switch (format) {
    case 'l': { int64_t x; if ((ok = readValue(self, &x))) sq_pushinteger(v, x); break; }
    case 'i': { int32_t x; if ((ok = readValue(self, &x))) sq_pushinteger(v, x); break; }
    case 's': { int16_t x; if ((ok = readValue(self, &x))) sq_pushinteger(v, x); break; }
    case 'w': { uint16_t x; if ((ok = readValue(self, &x))) sq_pushinteger(v, x); break; }
    case 'c': { int8_t x; if ((ok = readValue(self, &x))) sq_pushinteger(v, x); break; }
    case 'b': { uint8_t x; if ((ok = readValue(self, &x))) sq_pushinteger(v, x); break; }
    case 'f': { float x; if ((ok = readValue(self, &x))) sq_pushfloat(v, x); break; }
    case 'd': { double x; if ((ok = readValue(self, &x))) sq_pushfloat(v, static_cast<SQFloat>(x)); break; }
    default:
        return sq_throwerror(v, "invalid format");
    }
    if (!ok)
        return sq_throwerror(v, "io error");
    return 1;
}

SQInteger stream_writeblob(HSQUIRRELVM v)
{
    if (!selfStream(v))
        return SQ_ERROR;
    // Without the blob library no argument can be a blob.
    return sq_throwerror(v, "invalid parameter");
}

// writen(value, format): the formats of readn; integers are truncated to the width.
SQInteger stream_writen(HSQUIRRELVM v)
{
    StdFile *self = selfStream(v);
    if (!self)
        return SQ_ERROR;
    SQInteger format = 0;
    SQInteger i = 0;
    SQFloat f = 0;
    sq_getinteger(v, 3, &format);
    sq_getinteger(v, 2, &i);
    sq_getfloat(v, 2, &f);
    bool ok = false;
    switch (format) {
    case 'l': ok = writeValue(self, static_cast<int64_t>(i)); break;
    case 'i': ok = writeValue(self, static_cast<int32_t>(i)); break;
    case 's': ok = writeValue(self, static_cast<int16_t>(i)); break;
    case 'w': ok = writeValue(self, static_cast<uint16_t>(i)); break;
    case 'c': ok = writeValue(self, static_cast<int8_t>(i)); break;
    case 'b': ok = writeValue(self, static_cast<uint8_t>(i)); break;
    case 'f': ok = writeValue(self, static_cast<float>(f)); break;
    case 'd': ok = writeValue(self, static_cast<double>(f)); break;
    default:
        return sq_throwerror(v, "invalid format");
    }
    if (!ok)
        return sq_throwerror(v, "io error");
    return 0;
}

// seek(offset [, origin]): origin 'b' from the start (default), 'c' from the current position, 'e' from the end.
SQInteger stream_seek(HSQUIRRELVM v)
{
    StdFile *self = selfStream(v);
    if (!self)
        return SQ_ERROR;
    SQInteger offset = 0;
    SQInteger origin = SQ_SEEK_SET;
    sq_getinteger(v, 2, &offset);
    if (sq_gettop(v) > 2) {
        SQInteger t = 0;
        sq_getinteger(v, 3, &t);
        switch (t) {
        case 'b': origin = SQ_SEEK_SET; break;
        case 'c': origin = SQ_SEEK_CUR; break;
        case 'e': origin = SQ_SEEK_END; break;
        default: return sq_throwerror(v, "invalid origin");
        }
    }
    sq_pushinteger(v, sqstd_fseek(self->handle, offset, origin));
    return 1;
}

SQInteger stream_tell(HSQUIRRELVM v)
{
    StdFile *self = selfStream(v);
    if (!self)
        return SQ_ERROR;
    sq_pushinteger(v, ftell(self->handle));
    return 1;
}

SQInteger stream_len(HSQUIRRELVM v)
{
    StdFile *self = selfStream(v);
    if (!self)
        return SQ_ERROR;
    sq_pushinteger(v, streamLen(self->handle));
    return 1;
}

// eos() and flush() answer 1 or null, not a bool.
SQInteger stream_eos(HSQUIRRELVM v)
{
    StdFile *self = selfStream(v);
    if (!self)
        return SQ_ERROR;
    if (ftell(self->handle) == streamLen(self->handle))
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    return 1;
}

SQInteger stream_flush(HSQUIRRELVM v)
{
    StdFile *self = selfStream(v);
    if (!self)
        return SQ_ERROR;
    if (fflush(self->handle) == 0)
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    return 1;
}

// A clone would share the handle without owning it.
SQInteger stream__cloned(HSQUIRRELVM v)
{
    return sq_throwerror(v, "this object cannot be cloned");
}

// file(path, mode): mode as for fopen.
SQInteger file_constructor(HSQUIRRELVM v)
{
    const SQChar *path = nullptr;
    const SQChar *mode = nullptr;
    if (sq_gettype(v, 2) != OT_STRING || sq_gettype(v, 3) != OT_STRING)
        return sq_throwerror(v, "wrong parameter");
    sq_getstring(v, 2, &path);
    sq_getstring(v, 3, &mode);
    FILE *handle = fopen(path, mode);
    if (!handle)
        return sq_throwerror(v, "cannot open file");
    // Called again on an open file: the instance moves to the new handle and the old one is closed.
    SQUserPointer up = nullptr;
    if (SQ_SUCCEEDED(sq_getinstanceup(v, 1, &up, reinterpret_cast<SQUserPointer>(SQSTD_FILE_TYPE_TAG))) && up) {
        StdFile *file = static_cast<StdFile *>(up);
        file->close();
        file->handle = handle;
        file->owns = true;
        return 0;
    }
    if (SQ_FAILED(bindFile(v, 1, handle, true))) {
        fclose(handle);
        return SQ_ERROR;
    }
    return 0;
}

SQInteger file__typeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "file", -1);
    return 1;
}

SQInteger file_close(HSQUIRRELVM v)
{
    SQUserPointer up = nullptr;
    if (SQ_SUCCEEDED(sq_getinstanceup(v, 1, &up, reinterpret_cast<SQUserPointer>(SQSTD_FILE_TYPE_TAG))) && up)
        static_cast<StdFile *>(up)->close();
    return 0;
}

const SQRegFunction streamMethods[] = {
    {"readblob", stream_readblob, 2, "xn"},
    {"readn", stream_readn, 2, "xn"},
    {"writeblob", stream_writeblob, -2, "xx"},
    {"writen", stream_writen, 3, "xnn"},
    {"seek", stream_seek, -2, "xnn"},
    {"tell", stream_tell, 1, "x"},
    {"len", stream_len, 1, "x"},
    {"eos", stream_eos, 1, "x"},
    {"flush", stream_flush, 1, "x"},
    {"_cloned", stream__cloned, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction fileMethods[] = {
    {"constructor", file_constructor, 3, "x"},
    {"_typeof", file__typeof, 1, "x"},
    {"close", file_close, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// loadfile(path [, printerror]): the compiled main closure, not run.
SQInteger io_loadfile(HSQUIRRELVM v)
{
    const SQChar *path = nullptr;
    SQBool printerror = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) >= 3)
        sq_getbool(v, 3, &printerror);
    if (SQ_SUCCEEDED(sqstd_loadfile(v, path, printerror)))
        return 1;
    return SQ_ERROR;
}

// dofile(path [, printerror]): runs the file with the caller's `this` and returns its result.
SQInteger io_dofile(HSQUIRRELVM v)
{
    const SQChar *path = nullptr;
    SQBool printerror = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) >= 3)
        sq_getbool(v, 3, &printerror);
    sq_push(v, 1);
    if (SQ_SUCCEEDED(sqstd_dofile(v, path, SQTrue, printerror)))
        return 1;
    return SQ_ERROR;
}

SQInteger io_writeclosuretofile(HSQUIRRELVM v)
{
    const SQChar *path = nullptr;
    sq_getstring(v, 2, &path);
    if (SQ_SUCCEEDED(sqstd_writeclosuretofile(v, path)))
        return 1;
    return SQ_ERROR;
}

const SQRegFunction ioFunctions[] = {
    {"loadfile", io_loadfile, -2, ".sb"},
    {"dofile", io_dofile, -2, ".sb"},
    {"writeclosuretofile", io_writeclosuretofile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

// Adds native closures to the table or class on top of the stack.
void registerFunctions(HSQUIRRELVM v, const SQRegFunction *list)
{
    for (const SQRegFunction *f = list; f->name; ++f) {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        sq_setnativeclosurename(v, -1, f->name);
        sq_newslot(v, -3, SQFalse);
    }
}

// Pushes the class stored in the registry under `key`, or fails with nothing pushed.
SQRESULT pushRegistryClass(HSQUIRRELVM v, const SQChar *key)
{
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    if (SQ_FAILED(sq_rawget(v, -2))) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    sq_remove(v, -2);
    return SQ_OK;
}

// The stream base class lives in the registry as "std_stream" and in the root table as `stream`, once per VM.
SQRESULT pushStreamClass(HSQUIRRELVM v)
{
    if (SQ_SUCCEEDED(pushRegistryClass(v, "std_stream")))
        return SQ_OK;
    sq_pushregistrytable(v);
    sq_pushstring(v, "std_stream", -1);
    if (SQ_FAILED(sq_newclass(v, SQFalse))) {
        sq_pop(v, 2);
        return SQ_ERROR;
    }
    sq_settypetag(v, -1, reinterpret_cast<SQUserPointer>(SQSTD_STREAM_TYPE_TAG));
    registerFunctions(v, streamMethods);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);

    sq_pushroottable(v);
    sq_pushstring(v, "stream", -1);
    if (SQ_FAILED(pushRegistryClass(v, "std_stream"))) {
        sq_pop(v, 2);
        return SQ_ERROR;
    }
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    return pushRegistryClass(v, "std_stream");
}

// Creates the file class (registry "std_file") and adds it to the table on top of the stack as `file`.
SQRESULT declareFileClass(HSQUIRRELVM v)
{
    sq_pushregistrytable(v);
    sq_pushstring(v, "std_file", -1);
    if (SQ_FAILED(pushStreamClass(v))) {
        sq_pop(v, 2);
        return SQ_ERROR;
    }
    if (SQ_FAILED(sq_newclass(v, SQTrue))) {
        sq_pop(v, 2);
        return SQ_ERROR;
    }
    sq_settypetag(v, -1, reinterpret_cast<SQUserPointer>(SQSTD_FILE_TYPE_TAG));
    registerFunctions(v, fileMethods);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);

    sq_pushstring(v, "file", -1);
    if (SQ_FAILED(pushRegistryClass(v, "std_file"))) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    return sq_newslot(v, -3, SQFalse);
}

SQRESULT addStandardStream(HSQUIRRELVM v, const SQChar *name, FILE *handle)
{
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sqstd_createfile(v, handle, SQFalse))) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    return sq_newslot(v, -3, SQFalse);
}

// Feeds the lexer from a file, one byte at a time through a block buffer; UTF-16 sources are turned into
// UTF-8 on the way, since the engine's strings are UTF-8.
class SourceReader {
public:
    enum Encoding { Bytes, Utf16LE, Utf16BE };

    SourceReader(FILE *file, Encoding encoding) : _file(file), _encoding(encoding) {}

    static SQInteger feed(SQUserPointer self) { return static_cast<SourceReader *>(self)->next(); }

private:
    SQInteger next()
    {
        if (_encoding == Bytes) {
            int b = readByte();
            return b < 0 ? 0 : b;
        }
        if (_pendingPos < _pendingLen)
            return _pending[_pendingPos++];
        uint32_t cp = readCodePoint();
        if (cp == 0)
            return 0;
        encodeUtf8(cp);
        return _pending[_pendingPos++];
    }

    // -1 at the end of the file.
    int readByte()
    {
        if (_pos >= _size) {
            _size = fread(_buffer, 1, sizeof _buffer, _file);
            _pos = 0;
            if (_size == 0)
                return -1;
        }
        return _buffer[_pos++];
    }

    // -1 at the end of the file; a lone trailing byte ends the source.
    int32_t readUnit()
    {
        if (_heldUnit >= 0) {
            int32_t unit = _heldUnit;
            _heldUnit = -1;
            return unit;
        }
        int a = readByte();
        if (a < 0)
            return -1;
        int b = readByte();
        if (b < 0)
            return -1;
        return _encoding == Utf16LE ? (a | (b << 8)) : ((a << 8) | b);
    }

    // 0 ends the source (the end of the file or a NUL); a broken surrogate pair reads as U+FFFD.
    uint32_t readCodePoint()
    {
        int32_t unit = readUnit();
        if (unit <= 0)
            return 0;
        if (unit < 0xD800 || unit > 0xDFFF)
            return static_cast<uint32_t>(unit);
        if (unit >= 0xDC00)
            return 0xFFFD;
        int32_t low = readUnit();
        if (low < 0xDC00 || low > 0xDFFF) {
            _heldUnit = low;
            return 0xFFFD;
        }
        return 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
    }

    void encodeUtf8(uint32_t cp)
    {
        _pendingPos = 0;
        if (cp < 0x80) {
            _pending[0] = static_cast<unsigned char>(cp);
            _pendingLen = 1;
        } else if (cp < 0x800) {
            _pending[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            _pending[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            _pendingLen = 2;
        } else if (cp < 0x10000) {
            _pending[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            _pending[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            _pending[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            _pendingLen = 3;
        } else {
            _pending[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            _pending[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            _pending[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            _pending[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            _pendingLen = 4;
        }
    }

    FILE *_file;
    Encoding _encoding;
    unsigned char _buffer[2048];
    size_t _size = 0;
    size_t _pos = 0;
    unsigned char _pending[4] = {};
    int _pendingLen = 0;
    int _pendingPos = 0;
    int32_t _heldUnit = -1;
};

// The two bytes of a bytecode file's tag.
const unsigned char bytecodeTag[2] = {0xFA, 0xFA};

} // namespace

SQFILE sqstd_fopen(const SQChar *filename, const SQChar *mode)
{
    return fopen(filename, mode);
}

SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
    return static_cast<SQInteger>(fread(buffer, size, count, static_cast<FILE *>(file)));
}

SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
    return static_cast<SQInteger>(fwrite(buffer, size, count, static_cast<FILE *>(file)));
}

SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin)
{
    int whence;
    switch (origin) {
    case SQ_SEEK_CUR: whence = SEEK_CUR; break;
    case SQ_SEEK_END: whence = SEEK_END; break;
    case SQ_SEEK_SET: whence = SEEK_SET; break;
    default: return -1;
    }
    return fseek(static_cast<FILE *>(file), static_cast<long>(offset), whence);
}

SQInteger sqstd_ftell(SQFILE file)
{
    return ftell(static_cast<FILE *>(file));
}

SQInteger sqstd_fflush(SQFILE file)
{
    return fflush(static_cast<FILE *>(file));
}

SQInteger sqstd_fclose(SQFILE file)
{
    return fclose(static_cast<FILE *>(file));
}

SQInteger sqstd_feof(SQFILE file)
{
    return feof(static_cast<FILE *>(file));
}

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own)
{
    SQInteger top = sq_gettop(v);
    // Built without the script-visible constructor, so that scripts cannot wrap arbitrary pointers.
    if (SQ_SUCCEEDED(pushRegistryClass(v, "std_file")) && SQ_SUCCEEDED(sq_createinstance(v, -1))) {
        sq_remove(v, -2);
        if (SQ_SUCCEEDED(bindFile(v, -1, static_cast<FILE *>(file), own != SQFalse)))
            return SQ_OK;
    }
    sq_settop(v, top);
    return SQ_ERROR;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE *file)
{
    SQUserPointer up = nullptr;
    if (SQ_SUCCEEDED(sq_getinstanceup(v, idx, &up, reinterpret_cast<SQUserPointer>(SQSTD_FILE_TYPE_TAG))) && up) {
        *file = static_cast<StdFile *>(up)->handle;
        return SQ_OK;
    }
    return sq_throwerror(v, "not a file");
}

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar *filename, SQBool printerror)
{
    FILE *file = fopen(filename, "rb");
    if (!file)
        return sq_throwerror(v, "cannot open the file");
    unsigned char head[3] = {0, 0, 0};
    size_t got = fread(head, 1, 2, file);
    SourceReader::Encoding encoding = SourceReader::Bytes;
    SQRESULT result = SQ_OK;
    if (got == 2 && head[0] == bytecodeTag[0] && head[1] == bytecodeTag[1]) {
        result = sq_throwerror(v, "bytecode files are not supported");
    } else if (got == 2 && head[0] == 0xFF && head[1] == 0xFE) {
        encoding = SourceReader::Utf16LE;
    } else if (got == 2 && head[0] == 0xFE && head[1] == 0xFF) {
        encoding = SourceReader::Utf16BE;
    } else if (got == 2 && head[0] == 0xEF && head[1] == 0xBB) {
        // The UTF-8 mark is skipped; anything else starting like it is refused.
        if (fread(&head[2], 1, 1, file) != 1)
            result = sq_throwerror(v, "io error");
        else if (head[2] != 0xBF)
            result = sq_throwerror(v, "Unrecognozed ecoding");
    } else {
        fseek(file, 0, SEEK_SET);
    }
    if (SQ_SUCCEEDED(result)) {
        SourceReader reader(file, encoding);
        result = sq_compile(v, SourceReader::feed, &reader, filename, printerror);
    }
    fclose(file);
    return SQ_SUCCEEDED(result) ? SQ_OK : SQ_ERROR;
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar *filename, SQBool retval, SQBool printerror)
{
    // The value on top becomes the script's `this`, so there must be one.
    if (sq_gettop(v) == 0)
        return sq_throwerror(v, "environment table expected");
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror)))
        return SQ_ERROR;
    sq_push(v, -2);
    if (SQ_SUCCEEDED(sq_call(v, 1, retval, SQTrue))) {
        sq_remove(v, retval ? -2 : -1);
        return 1;
    }
    sq_pop(v, 1);
    return SQ_ERROR;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar * /*filename*/)
{
    return sq_throwerror(v, "writeclosuretofile: bytecode serialisation is not supported");
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
    if (sq_gettype(v, -1) != OT_TABLE)
        return sq_throwerror(v, "table expected");
    SQInteger top = sq_gettop(v);
    SQRESULT result = declareFileClass(v);
    if (SQ_SUCCEEDED(result)) {
        registerFunctions(v, ioFunctions);
        if (SQ_FAILED(addStandardStream(v, "stdout", stdout)) || SQ_FAILED(addStandardStream(v, "stdin", stdin))
            || SQ_FAILED(addStandardStream(v, "stderr", stderr)))
            result = SQ_ERROR;
    }
    sq_settop(v, top);
    return SQ_SUCCEEDED(result) ? SQ_OK : SQ_ERROR;
}
