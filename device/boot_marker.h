#pragma once
// The four bytes that guard an HID request to restart into the bootloader. The reader's application
// firmware knows the same value and ignores the request without it. The repository's default is our
// own; a build for real readers takes the value from boot_marker.bin in the firmware folder.

#include <QtGlobal>

constexpr int boot_marker_size = 4;

extern const uchar boot_marker[boot_marker_size];
