#pragma once
// The user's own files as the workers read and write them, through the local file operations of the
// device link and the path buffer.

#include <QString>

// The file's size in bytes; 0 when it is not a file or the name does not fit the path buffer.
qint64 user_file_size(const QString &name);

// Reads up to `length` bytes from the start of the file. Returns the bytes read (0 when the file cannot
// be opened), -1 when the name does not fit the path buffer.
int read_user_file(const QString &name, uchar *buffer, int length);

// Creates the file or replaces it with the `length` bytes. Returns the bytes written; 0 when the name
// does not fit the path buffer or the file cannot be written. A write that fails, also part-way,
// leaves an existing file as it was.
int write_user_file(const QString &name, const uchar *data, int length);
