#pragma once
// Paths of the device files: the drive root followed by the file name.

#include <QString>

constexpr const wchar_t *device_info_file_name = L"T-DRIVER.DMP";
constexpr const wchar_t *command_file_name = L"CMD.CMD";
constexpr const wchar_t *dump_file_name = L"DUMP.ROM";

// `root` followed by `file_name`. Empty when `root` is empty, or when the path would pass
// path_max_length characters: a cut path could name another file.
QString device_file_path_on(const QString &root, const wchar_t *file_name);

// The path of `file_name` on the drive at drive_root.
QString device_file_path(const wchar_t *file_name);

// `path` as a QString; empty when it is null, empty or longer than path_max_length characters.
QString checked_path(const wchar_t *path);

// Copies `text` into a zero-filled wide buffer of `capacity` characters, at most `max_length` of them.
void copy_to_wide(const QString &text, wchar_t *out, int capacity, int max_length);
