#include "fake_driver.h"

#include <algorithm>
#include <cstring>

namespace fake {

Cartridge &cart()
{
    static Cartridge instance;
    return instance;
}

void reset()
{
    cart() = Cartridge();
}

QByteArray pattern(int size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    char *bytes = out.data();
    quint32 x = 0x9E3779B9u * quint32(seed);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    if (size > 0 && uchar(out[0]) == 0xFF)
        out[0] = 0; // a flash that starts with 0xFF would look erased
    return out;
}

namespace {

// Counts the chunk call and presses Cancel during the one the test chose.
void chunk_call()
{
    Cartridge &c = cart();
    if (++c.chunk_calls == c.cancel_at_call && c.worker)
        c.worker->canceled();
}

bool in_memory(int offset, int length)
{
    return offset >= 0 && length >= 0 && qint64(offset) + length <= cart().memory.size();
}

// A save write or program call after its log line: counted, then stored unless the test makes it fail
// or be ignored.
int store(int offset, const uchar *data, int length)
{
    Cartridge &c = cart();
    chunk_call();
    if (offset == c.fail_write_at || !in_memory(offset, length))
        return 0;
    if (!c.ignore_writes)
        std::memcpy(c.memory.data() + offset, data, size_t(length));
    return length;
}

} // namespace

int init()
{
    cart().calls << "init";
    return cart().chunk;
}

int init_zero()
{
    cart().calls << "init";
    return 0;
}

int init_negative()
{
    cart().calls << "init";
    return -1;
}

InitFunction init_named(const QString &name)
{
    if (name == "chunk")
        return init;
    if (name == "zero")
        return init_zero;
    if (name == "negative")
        return init_negative;
    return nullptr;
}

int read(int offset, uchar *buffer, int length)
{
    Cartridge &c = cart();
    c.calls << QStringLiteral("read %1 %2").arg(offset).arg(length);
    if (c.chip_erase_pending && offset == 0 && ++c.polls >= c.polls_until_erased) {
        c.memory.fill(char(0xFF));
        c.chip_erase_pending = false;
    }
    chunk_call();
    if (c.reads_deliver_nothing || !in_memory(offset, length))
        return 0;
    const int delivered = offset == c.short_read_at ? length / 2 : length;
    std::memcpy(buffer, c.memory.constData() + offset, size_t(delivered));
    return delivered;
}

int write(int offset, uchar *data, int length)
{
    cart().calls << QStringLiteral("write %1 %2").arg(offset).arg(length);
    return store(offset, data, length);
}

int flash(int offset, uchar *data, int length)
{
    Cartridge &c = cart();
    if (!data && length == 0) {
        c.calls << "size";
        return c.flash_size;
    }
    if (!data) {
        // A request at 0 starts a chip erase that the polls finish; a sector erase asks for the same
        // first and only differs by what follows, which is what the tests look at.
        c.calls << QStringLiteral("erase %1 %2").arg(offset).arg(length);
        if (offset == c.fail_sector_at)
            return 0;
        c.chip_erase_pending = offset == 0;
        return 1;
    }
    c.chip_erase_pending = false;
    c.calls << QStringLiteral("program %1 %2").arg(offset).arg(length);
    return store(offset, data, length);
}

} // namespace fake
