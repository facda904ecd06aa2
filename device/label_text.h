#pragma once
// Texts the device reports in fixed-size fields.

#include <QtGlobal>

#include "device/device_state.h"

// Widens the zero-terminated ASCII text of a `field_size`-byte field byte by byte into `label`,
// at most label_max_length characters; a text without terminator ends with the field.
void widen_label(const uchar *field, int field_size, wchar_t (&label)[label_capacity]);

// The decimal number at the start of a `field_size`-byte field, read as atoi reads it (blanks, an
// optional sign, digits up to the first non-digit); 0 without digits. Stays inside the field.
int parse_decimal_field(const uchar *field, int field_size);

// True when the field begins with "BOOT".
bool begins_with_boot(const uchar *field);
