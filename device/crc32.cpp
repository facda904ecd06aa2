#include "device/crc32.h"

#include <zlib.h>

uint32_t crc32_compute(const uchar *data, uint32_t length)
{
    // zlib computes the same CRC with a sliced table, much faster than a byte at a time over whole ROMs.
    return uint32_t(crc32(0L, data, length));
}
