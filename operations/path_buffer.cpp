/*
 * Copies a name into the fixed wide path buffer, or refuses it.
 */
#include "operations/path_buffer.h"

#include <algorithm>
#include <string>

bool fill_path_buffer(const QString &name, PathBuffer &path)
{
    // Zeroed first, so a refused name leaves an empty buffer and an accepted one stays terminated.
    std::fill(std::begin(path), std::end(path), L'\0');
    const std::wstring wide = name.toStdWString();
    if (wide.size() > size_t(path_max_length))
        return false;
    std::copy(wide.begin(), wide.end(), path);
    return true;
}
