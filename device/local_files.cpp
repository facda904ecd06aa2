/*
 * Reads, sizes and writes the user's files through Qt. Each path goes through checked_path, and an
 * empty result is treated like a file that cannot be opened. Writes go through QSaveFile, which
 * replaces the file only on commit.
 */
#include "device/local_files.h"
#include "device/device_paths.h"

#include <QFile>
#include <QSaveFile>

int read_local_file(const wchar_t *path, uchar *buffer, int length, int offset)
{
    if (!buffer || length < 0 || offset < 0)
        return 0;
    QFile file(checked_path(path));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return 0;
    const qint64 n = file.read(reinterpret_cast<char *>(buffer), length);
    // QFile::read returns -1 on error; that becomes 0 here.
    return n > 0 ? int(n) : 0;
}

unsigned int local_file_size(const wchar_t *path)
{
    QFile file(checked_path(path));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    // Keeps the low 32 bits, so a file of 0x100000010 bytes reports 0x10.
    return unsigned(quint64(file.size()) & 0xFFFFFFFFu);
}

int write_local_file(const wchar_t *path, const uchar *buffer, int length)
{
    if (length < 0 || (!buffer && length > 0))
        return 0;
    QSaveFile file(checked_path(path));
    if (file.fileName().isEmpty() || !file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(reinterpret_cast<const char *>(buffer), length) != length) {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? length : 0;
}
