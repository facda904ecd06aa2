/*
 * Joins the drive root and a device file name into a path, empty past 259 wide characters, and
 * stores text into the fixed wide buffers of the device state.
 */
#include "device/device_paths.h"
#include "device/device_state.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace {

// Lengths are counted in wide characters, as the 259-character limit is.
size_t wide_length(const QString &text)
{
    return text.toStdWString().size();
}

} // namespace

QString device_file_path_on(const QString &root, const wchar_t *file_name)
{
    // A 250-character root with the 12-character T-DRIVER.DMP gives 262, which is over 259, so the
    // result is empty.
    if (root.isEmpty() || wide_length(root) + std::wcslen(file_name) > size_t(path_max_length))
        return QString();
    return root + QString::fromWCharArray(file_name);
}

QString device_file_path(const wchar_t *file_name)
{
    // wcsnlen stops at the buffer's end even if drive_root holds no terminating zero.
    return device_file_path_on(QString::fromWCharArray(drive_root, int(wcsnlen(drive_root, path_capacity))),
                               file_name);
}

QString checked_path(const wchar_t *path)
{
    if (!path)
        return QString();
    const size_t length = wcsnlen(path, path_capacity);
    if (length == 0 || length > size_t(path_max_length))
        return QString();
    return QString::fromWCharArray(path, int(length));
}

void copy_to_wide(const QString &text, wchar_t *out, int capacity, int max_length)
{
    std::fill(out, out + capacity, L'\0');
    const std::wstring wide = text.toStdWString();
    // capacity - 1 keeps at least the last slot zero, so the copied text stays terminated.
    const size_t count = std::min(wide.size(), size_t(std::min(max_length, capacity - 1)));
    std::copy(wide.begin(), wide.begin() + long(count), out);
}
