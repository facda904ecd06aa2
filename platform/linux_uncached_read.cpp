/*
 * Implements both uncached read paths. read_with_direct_io opens the file with O_DIRECT and reads
 * through read_aligned. read_aligned widens the request to whole sectors, reads into a
 * page-aligned bounce buffer and copies out only the requested bytes; it tries 512-byte sectors,
 * then 4096-byte sectors when the first attempt gets EINVAL. read_dropping_cache is a plain pread
 * surrounded by posix_fadvise calls. FileDescriptor and AlignedBuffer release the descriptor and
 * the memory on every return path.
 */
#include "platform/linux_uncached_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Memory alignment that satisfies O_DIRECT on every Linux file system.
constexpr size_t memory_alignment = 4096;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct AlignedBuffer {
    explicit AlignedBuffer(size_t size)
    {
        void *memory = nullptr;
        data = ::posix_memalign(&memory, memory_alignment, size) == 0 ? static_cast<uint8_t *>(memory) : nullptr;
    }
    ~AlignedBuffer() { std::free(data); }
    AlignedBuffer(const AlignedBuffer &) = delete;
    AlignedBuffer &operator=(const AlignedBuffer &) = delete;
    uint8_t *data = nullptr;
};

bool fits_off_t(uint64_t value)
{
    // pread takes an off_t, so a larger offset would not survive the conversion.
    return value <= static_cast<uint64_t>(std::numeric_limits<off_t>::max());
}

ssize_t pread_retrying(int fd, uint8_t *buffer, size_t length, off_t offset)
{
    ssize_t n;
    do {
        n = ::pread(fd, buffer, length, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

// One aligned read covering [offset, offset + length); EINVAL means this alignment is refused.
int64_t read_aligned(int fd, uint8_t *buffer, size_t length, uint64_t offset, size_t sector, bool *misaligned)
{
    // Offset 1000 with 512-byte sectors gives start 512 and head 488. Length 100 then gives span
    // (488 + 100 + 511) / 512 * 512 = 1024.
    const uint64_t start = offset - offset % sector;
    const size_t head = static_cast<size_t>(offset - start);
    // Keeps head + length + sector - 1 from wrapping around in the span computation.
    if (length > std::numeric_limits<size_t>::max() - head - sector)
        return -1;
    const size_t span = (head + length + sector - 1) / sector * sector;
    if (!fits_off_t(start + span))
        return -1;
    AlignedBuffer bounce(span);
    if (!bounce.data)
        return -1;
    const ssize_t n = pread_retrying(fd, bounce.data, span, static_cast<off_t>(start));
    if (n < 0) {
        *misaligned = errno == EINVAL;
        return -1;
    }
    // The file ended before the requested offset, so nothing of the caller's range was delivered.
    if (static_cast<size_t>(n) <= head)
        return 0;
    // The widened span can read past the request, so the copy is capped at `length`.
    const size_t delivered = std::min(static_cast<size_t>(n) - head, length);
    std::memcpy(buffer, bounce.data + head, delivered);
    return static_cast<int64_t>(delivered);
}

} // namespace

int64_t read_with_direct_io(const QByteArray &path, uint8_t *buffer, size_t length, uint64_t offset,
                            bool *refused)
{
    *refused = false;
    if (!buffer || !fits_off_t(offset))
        return -1;
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECT | O_CLOEXEC));
    if (fd.get() < 0) {
        *refused = errno == EINVAL;
        return -1;
    }
    if (length == 0)
        return 0;
    // Logical sectors are 512 bytes on USB mass storage; 4096-byte devices refuse that with EINVAL.
    for (size_t sector : {size_t(512), size_t(4096)}) {
        bool misaligned = false;
        const int64_t n = read_aligned(fd.get(), buffer, length, offset, sector, &misaligned);
        // The first sector size that is not refused decides the result, whether that result is
        // data or an error.
        if (!misaligned)
            return n;
    }
    *refused = true;
    return -1;
}

int64_t read_dropping_cache(const QByteArray &path, uint8_t *buffer, size_t length, uint64_t offset)
{
    // A length above ssize_t's range could not be told apart from an error in pread's result.
    if (!buffer || !fits_off_t(offset) || length > static_cast<size_t>(std::numeric_limits<ssize_t>::max()))
        return -1;
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    // Dropping the pages first makes the read go to the medium instead of returning stale data.
    ::posix_fadvise(fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
    const ssize_t n = pread_retrying(fd.get(), buffer, length, static_cast<off_t>(offset));
    ::posix_fadvise(fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
    return n < 0 ? -1 : static_cast<int64_t>(n);
}
