#pragma once
// The user's own files (ROM images and saves), read and written through the ordinary file cache.
// Paths longer than 259 characters are refused like files that cannot be opened.

#include <QtGlobal>

// One read of up to `length` bytes at `offset`. Returns the bytes read; 0 when `buffer` is null,
// a count is negative or the file cannot be opened.
int read_local_file(const wchar_t *path, uchar *buffer, int length, int offset);

// The low 32 bits of the file's size; 0 when it cannot be opened.
unsigned int local_file_size(const wchar_t *path);

// Creates the file or replaces it with `length` bytes. The old content is replaced only when every
// byte was written, so a failed write keeps it. Returns `length`, or 0 on failure.
int write_local_file(const wchar_t *path, const uchar *buffer, int length);
