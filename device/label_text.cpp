/*
 * Turns fixed-size device fields into usable values: a label widened to wide characters, a leading
 * decimal number read without leaving the field, a firmware number after a known prefix, and a
 * "BOOT" test. firmware_number_after reads its number through parse_decimal_field, after first
 * requiring a digit right behind the prefix.
 */
#include "device/label_text.h"

#include <algorithm>
#include <iterator>
#include <cstring>

void widen_label(const uchar *field, int field_size, wchar_t (&label)[label_capacity])
{
    // Clearing the whole array first keeps the widened text zero-terminated whatever its length.
    std::fill(std::begin(label), std::end(label), L'\0');
    const int limit = std::min(field_size, label_max_length);
    for (int i = 0; i < limit && field[i] != 0; ++i)
        label[i] = wchar_t(field[i]);
}

int parse_decimal_field(const uchar *field, int field_size)
{
    int i = 0;
    while (i < field_size && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < field_size && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    long long value = 0;
    for (; i < field_size && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        // Saturates instead of wrapping; a negative number therefore stops at -0x7FFFFFFF, not
        // INT_MIN.
        if (value > 0x7FFFFFFF)
            value = 0x7FFFFFFF;  // atoi's result is undefined past int; keep it pinned
    }
    return int(negative ? -value : value);
}

std::optional<int> firmware_number_after(const uchar *label, int size, const char *prefix)
{
    const int n = int(std::strlen(prefix));
    // Checking size first keeps label[n] inside the field.
    if (size <= n || std::memcmp(label, prefix, size_t(n)) != 0 || label[n] < '0' || label[n] > '9')
        return std::nullopt;
    return parse_decimal_field(label + n, size - n);
}

bool begins_with_boot(const uchar *field)
{
    // Reads four bytes, so the field must hold at least four.
    return std::memcmp(field, "BOOT", 4) == 0;
}
