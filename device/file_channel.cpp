/*
 * Carries the file channel over the drive backend. Command blocks are framed and written to
 * CMD.CMD, and answers and cartridge data are read, bypassing the cache, from T-DRIVER.DMP and
 * DUMP.ROM on the drive at drive_root. Every read goes through read_uncached, which clips the
 * backend's count to the requested length and turns errors into 0.
 */
#include "device/file_channel.h"
#include "device/command_block.h"
#include "device/device_paths.h"
#include "platform/drive_backend.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int read_uncached(const QString &path, uchar *buffer, int length, int offset)
{
    if (path.isEmpty() || !buffer || length < 0 || offset < 0)
        return 0;
    const int64_t n = drive_backend().read_uncached(path, buffer, size_t(length), uint64_t(offset));
    return n > 0 ? int(qMin<int64_t>(n, length)) : 0;
}

int read_device_file(const wchar_t *file_name, int offset, uchar *buffer, int length)
{
    if (!buffer || length < 0)
        return 0;
    const QString path = device_file_path(file_name);
    if (length >= answer_read_size)
        return read_uncached(path, buffer, length, offset);
    // Small requests go through a 1024-byte stack buffer, so the caller's buffer only receives the
    // copied bytes.
    uchar answer[answer_read_size];
    const int delivered = read_uncached(path, answer, answer_read_size, offset);
    const int copied = qMin(delivered, length);
    std::memcpy(buffer, answer, size_t(copied));
    return copied;
}

} // namespace

int write_command_file(uchar *blocks, int length)
{
    if (length < 0 || (!blocks && length > 0))
        return 0;
    const QString path = device_file_path(command_file_name);
    if (path.isEmpty())
        return 0;
    // Only whole CommandBlock::size blocks are framed; a trailing partial block is written as
    // given.
    for (int at = 0; at + CommandBlock::size <= length; at += CommandBlock::size)
        frame_command_block(blocks + at);
    const int64_t n = drive_backend().write_file(path, blocks, size_t(length));
    return n > 0 ? int(qMin<int64_t>(n, length)) : 0;
}

int read_driver_file(int offset, uchar *buffer, int length)
{
    return read_device_file(device_info_file_name, offset, buffer, length);
}

int read_dump_file(int offset, uchar *buffer, int length)
{
    return read_device_file(dump_file_name, offset, buffer, length);
}

int read_file_unbuffered(const wchar_t *path, uchar *buffer, int length, int offset)
{
    return read_uncached(checked_path(path), buffer, length, offset);
}

void print_last_error()
{
    // errno is taken before printf, which may change it.
    const int code = errno;
    std::printf("err %ld: %s\n", long(code), std::strerror(code));
    std::fflush(stdout);
}
