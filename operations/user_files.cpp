/*
 * Puts a user's file name into the fixed path buffer and hands the path to the device link's local
 * file operations. A name that does not fit gives 0, or -1 for a read, before any file is touched.
 */
#include "operations/user_files.h"

#include "device/local_files.h"
#include "operations/path_buffer.h"

#include <QFileInfo>

qint64 user_file_size(const QString &name)
{
    PathBuffer path;
    if (!fill_path_buffer(name, path))
        return 0;
    const QFileInfo info(QString::fromWCharArray(path));
    // A directory or a missing path counts as size 0.
    return info.isFile() ? info.size() : 0;
}

int read_user_file(const QString &name, uchar *buffer, int length)
{
    PathBuffer path;
    if (!fill_path_buffer(name, path))
        return -1;
    return read_local_file(path, buffer, length, 0);
}

int write_user_file(const QString &name, const uchar *data, int length)
{
    PathBuffer path;
    if (!fill_path_buffer(name, path))
        return 0;
    return write_local_file(path, data, length);
}
