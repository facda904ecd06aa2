#pragma once
// The user's file name as the local file operations take it: zero-terminated wide text in a buffer of
// path_capacity characters, so at most path_max_length of them.

#include "device/device_state.h"

#include <QString>

using PathBuffer = wchar_t[path_capacity];

// Zero-fills `path` and copies `name` into it. False, with nothing copied, when the name is longer
// than path_max_length characters (a cut name could name another file).
bool fill_path_buffer(const QString &name, PathBuffer &path);
