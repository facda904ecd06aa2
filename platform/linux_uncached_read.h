#pragma once
// The two ways a Linux read can bypass the page cache. Both return the bytes delivered, or -1.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Reads through O_DIRECT into an aligned bounce buffer, so the caller's buffer, offset and length need
// no alignment. The span read from the file is the caller's, widened only to the sector size the
// file system demands (512 bytes first, 4096 when that is refused). Sets `*refused` and returns -1
// when the file system does not allow O_DIRECT at all.
int64_t read_with_direct_io(const QByteArray &path, uint8_t *buffer, size_t length, uint64_t offset,
                            bool *refused);

// Ordinary pread with the file's cached pages dropped first, so the data still comes from the medium.
int64_t read_dropping_cache(const QByteArray &path, uint8_t *buffer, size_t length, uint64_t offset);
