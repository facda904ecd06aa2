#pragma once
// The drive and file services the device link needs: candidate drive roots, reads that bypass the
// page cache, and file writes that reach the device before the call returns.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct DriveEntry {
    QString root;            // mount path ending in '/'
    bool removable = false;  // removable or USB medium (or named in ZURAZI_DRIVE_ROOTS)
    QString label;           // volume label, empty when it has none
};

class DriveBackend {
public:
    virtual ~DriveBackend() = default;

    // Every candidate root, in the same order on every call.
    virtual std::vector<DriveEntry> list_drives() = 0;

    // One read of up to `length` bytes at `offset` that goes to the medium, not the page cache.
    // Returns the bytes delivered (0 at or past the end), -1 when the file cannot be opened or read.
    virtual int64_t read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset) = 0;

    // Creates the file or replaces its content with `length` bytes, flushed before returning.
    // Returns the bytes written, -1 when the file cannot be created.
    virtual int64_t write_file(const QString &path, const uint8_t *data, size_t length) = 0;
};

// The backend the device link uses; the Linux one unless another was installed.
DriveBackend &drive_backend();

// Installs `backend` for the whole process (null restores the Linux one). The caller keeps ownership
// and must not install while a device operation runs.
void set_drive_backend(DriveBackend *backend);
