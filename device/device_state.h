#pragma once
// What the last open learnt about the device. Process-wide and unlocked: one operation at a time
// uses the device. Wide texts are zero-terminated.

#include <QtGlobal>

constexpr int label_capacity = 64;     // wide characters, text of at most label_max_length
constexpr int label_max_length = 61;
constexpr int path_capacity = 260;     // wide characters, path of at most path_max_length
constexpr int path_max_length = 259;

extern wchar_t device_label[label_capacity];
extern wchar_t drive_label[label_capacity];
extern wchar_t bootloader_label[label_capacity];
extern int device_build;
extern int sfc_firmware_version;
extern int nes_firmware_version;
extern uchar boot_mode;
extern uchar use_hid;
extern uchar has_bootloader_info;
extern uchar device_key[8];

// Mount path of the device's drive ending in '/', empty until a drive discovery succeeds and again
// after one that finds no drive.
extern wchar_t drive_root[path_capacity];

// What every open learns anew: the labels, flags and build. The key, the drive root and the firmware
// versions keep their values until they are set again.
void clear_opened_device_state();

// Every field above back to its value in a fresh process.
void reset_device_state();
