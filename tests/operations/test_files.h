#pragma once
// Small helpers for the user's files in worker tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

QByteArray file_content(const QString &path);
void put_file(const QString &path, const QByteArray &content);
// Every entry of the directory, hidden ones included: a failed write must leave no temporary behind.
QStringList dir_entries(const QString &dir);

// A path of exactly `length` characters inside `dir` (at least dir + 2 characters).
QString path_of_length(const QString &dir, int length);

// CRC-32 as the user sees it, computed independently of the client.
QString shown_crc(const QByteArray &data);

// Limits the size of files this process may write, so a write stops part-way like on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
};
