#pragma once
// Texts the device reports in fixed-size fields.

#include <QtGlobal>

#include "device/device_state.h"

#include <optional>

// Widens the zero-terminated ASCII text of a `field_size`-byte field byte by byte into `label`,
// at most label_max_length characters; a text without terminator ends with the field.
void widen_label(const uchar *field, int field_size, wchar_t (&label)[label_capacity]);

// The decimal number at the start of a `field_size`-byte field, read as atoi reads it (blanks, an
// optional sign, digits up to the first non-digit); 0 without digits. Stays inside the field.
int parse_decimal_field(const uchar *field, int field_size);

// The firmware number in a label of `size` bytes that begins with `prefix` and has a digit right
// behind it; none for any other label (a bare prefix, a blank or sign before the digits).
std::optional<int> firmware_number_after(const uchar *label, int size, const char *prefix);

// True when the field begins with "BOOT".
bool begins_with_boot(const uchar *field);
