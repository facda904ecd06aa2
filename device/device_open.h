#pragma once
// Opens the device anew: over USB HID when one answers, else as a drive (see find_device_drive).

constexpr int device_vendor_id = 0x0483;
constexpr int device_product_id = 0x5750;
constexpr int device_report_timeout_ms = 100;

// HID reports of the open: the label answers in bytes 0-62 (zero-terminated), the key in bytes 0-7.
constexpr unsigned char hid_report_label = 0x11;
constexpr unsigned char hid_report_key = 0x10;
// Every report to and from the device, its bootloader's too, carries this many payload bytes.
constexpr int hid_report_size = 64;

// Clears the labels, flags and build number, then looks for the device. device_key, drive_root and
// both firmware versions keep their values until something sets them again. Returns whether the
// device was found.
bool open_device();
