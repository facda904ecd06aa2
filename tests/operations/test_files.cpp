/*
 * Helpers for worker tests. They read and write files, list a directory, build paths of an exact
 * length and format a CRC. FileSizeLimit lowers the process file-size limit for its lifetime.
 */
#include "test_files.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <zlib.h>

QByteArray file_content(const QString &path)
{
    // A missing or unreadable file gives an empty array, the same as an empty file.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void put_file(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // If the file cannot be opened nothing is written and nothing is reported.
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QStringList dir_entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString path_of_length(const QString &dir, int length)
{
    const QString prefix = dir + '/';
    // The length counts dir and the slash. For example, dir "/tmp/x" (6 characters) with length 10
    // gives the 7-character prefix plus "nnn".
    return prefix + QString(length - prefix.size(), 'n');
}

QString shown_crc(const QByteArray &data)
{
    // crc32(0L, Z_NULL, 0) yields zlib's starting value. The result is uppercase hex without
    // leading zeros, so 0x00ABCDEF shows as "ABCDEF".
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                            uInt(data.size()));
    return QString::number(quint32(crc), 16).toUpper();
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // Past the limit the kernel would otherwise end the process with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    // Keeps the current limits so the destructor can put them back. Only the soft limit is
    // lowered.
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit()
{
    // Restores the saved limits before SIGXFSZ gets its default action back.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, SIG_DFL);
}
