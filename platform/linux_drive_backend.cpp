/*
 * Linux drive backend. list_drives lists the roots from ZURAZI_DRIVE_ROOTS first, all marked
 * removable, then every other ready mounted volume sorted by root, with removability read from
 * sysfs. read_uncached tries O_DIRECT and falls back to reading with the page cache dropped only
 * when direct I/O is refused. write_file truncates the file, writes in a loop and fsyncs before
 * returning. roots_from_env and is_removable_block_device take their inputs as parameters, so they
 * do not depend on the live environment or /sys.
 */
#include "platform/linux_drive_backend.h"
#include "platform/linux_uncached_read.h"
#include "platform/native_backends.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Comparisons of roots elsewhere rely on this one form: "/media/usb/" and "/media/usb" both become
// "/media/usb/", and "/" stays "/".
QString with_trailing_slash(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

QString read_sysfs_flag(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line counts, trimmed of its newline; an unreadable file gives empty text,
    // which never equals "1".
    return QString::fromLatin1(file.readLine()).trimmed();
}

// The label of the volume mounted exactly at `root`, empty when `root` is not a mount point.
QString label_of_mount(const QString &root)
{
    const QStorageInfo volume(root);
    // QStorageInfo of a directory inside a volume describes the enclosing volume, and comparing
    // its root rejects that case. For example, "/mnt/x/sub/" on the volume "/mnt/x" gives no
    // label.
    if (!volume.isValid() || with_trailing_slash(volume.rootPath()) != root)
        return QString();
    return volume.name();
}

} // namespace

std::vector<QString> roots_from_env(const QString &env_value)
{
    std::vector<QString> roots;
    for (const QString &entry : env_value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString root = with_trailing_slash(entry);
        // Duplicates are found after normalising, so "/a:/a/" yields one root.
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
    }
    return roots;
}

bool is_removable_block_device(const QString &sys_class_block, const QString &device_name)
{
    // A name containing '/' would reach outside the single sysfs entry it is meant to name.
    if (device_name.isEmpty() || device_name.contains(QLatin1Char('/')))
        return false;
    // /sys/class/block/<name> links into the device tree; a partition sits inside its disk's directory.
    const QString node = QFileInfo(sys_class_block + QLatin1Char('/') + device_name).canonicalFilePath();
    if (node.isEmpty())
        return false;
    // Any canonical sysfs path containing "/usb" counts as USB-attached, without reading the
    // removable flag.
    if (node.contains(QLatin1String("/usb")))
        return true;
    const bool partition = QFileInfo::exists(node + QLatin1String("/partition"));
    // A partition's own directory has no removable flag of its own; the parent directory is the
    // whole disk, whose flag applies.
    const QString disk = partition ? QFileInfo(node).path() : node;
    return read_sysfs_flag(disk + QLatin1String("/removable")) == QLatin1String("1");
}

std::vector<DriveEntry> LinuxDriveBackend::list_drives()
{
    std::vector<DriveEntry> drives;
    for (const QString &root : roots_from_env(qEnvironmentVariable("ZURAZI_DRIVE_ROOTS")))
        drives.push_back({root, true, label_of_mount(root)});

    std::vector<DriveEntry> detected;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = with_trailing_slash(volume.rootPath());
        // A volume already named in the environment variable keeps its env entry, marked
        // removable, and is not listed a second time.
        const bool listed = std::any_of(drives.begin(), drives.end(),
                                        [&](const DriveEntry &d) { return d.root == root; });
        if (listed)
            continue;
        // /dev/disk/by-* and /dev/mapper names are links; sysfs knows the kernel's name.
        const QString node = QFileInfo(QFile::decodeName(volume.device())).canonicalFilePath();
        // Devices that do not resolve under /dev, such as pseudo file systems, are never treated
        // as removable.
        const bool removable = node.startsWith(QLatin1String("/dev/"))
            && is_removable_block_device(QStringLiteral("/sys/class/block"), QFileInfo(node).fileName());
        detected.push_back({root, removable, volume.name()});
    }
    // Mount order changes with every plug-in; sorting keeps the listing stable between calls.
    std::sort(detected.begin(), detected.end(),
              [](const DriveEntry &a, const DriveEntry &b) { return a.root < b.root; });
    drives.insert(drives.end(), detected.begin(), detected.end());
    return drives;
}

int64_t LinuxDriveBackend::read_uncached(const QString &path, uint8_t *buffer, size_t length, uint64_t offset)
{
    const QByteArray native = QFile::encodeName(path);
    bool refused = false;
    const int64_t n = read_with_direct_io(native, buffer, length, offset, &refused);
    // Only a refusal of O_DIRECT leads to the cached fallback; any other failure returns -1 as it
    // is.
    if (!refused)
        return n;
    return read_dropping_cache(native, buffer, length, offset);
}

int64_t LinuxDriveBackend::write_file(const QString &path, const uint8_t *data, size_t length)
{
    // A null pointer with length 0 is accepted and produces an empty file.
    if (!data && length > 0)
        return -1;
    // 0666 is further reduced by the process umask; O_TRUNC drops any old content before the
    // write.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, data + written, length - written);
        // EINTR retries the same write; any other error, or a write of 0 bytes, stops the loop
        // with a partial count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // The device acts on the file once it reaches the medium, and its answer is read right after.
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    // An fsync failure returns -1 even when every byte was written, while a short write with a
    // successful fsync returns the short count.
    return flushed ? static_cast<int64_t>(written) : -1;
}

DriveBackend &native_drive_backend()
{
    // Built on first use and kept until exit, so every call returns the same object.
    static LinuxDriveBackend backend;
    return backend;
}
