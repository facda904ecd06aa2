#pragma once
// Drives on Linux: mounted volumes whose block device is removable or sits on the USB bus, after the
// roots named in ZURAZI_DRIVE_ROOTS.

#include "platform/drive_backend.h"

class LinuxDriveBackend : public DriveBackend {
public:
    std::vector<DriveEntry> list_drives() override;
    int64_t read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset) override;
    int64_t write_file(const QString &path, const uint8_t *data, size_t length) override;
};

// The roots named in `env_value` (colon-separated mount paths), each ending in '/', empty entries
// dropped, in the order given.
std::vector<QString> roots_from_env(const QString &env_value);

// True when the block device `device_name` (as under /dev, e.g. "sdb1") is removable or attached
// through USB. `sys_class_block` is normally "/sys/class/block".
bool is_removable_block_device(const QString &sys_class_block, const QString &device_name);
