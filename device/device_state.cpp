#include "device/device_state.h"

wchar_t device_label[label_capacity] = {};
wchar_t drive_label[label_capacity] = {};
wchar_t bootloader_label[label_capacity] = {};
int device_build = 0;
int sfc_firmware_version = 0;
int nes_firmware_version = 0;
uchar boot_mode = 0;
uchar use_hid = 0;
uchar has_bootloader_info = 0;
uchar device_key[8] = {};
wchar_t drive_root[path_capacity] = {};
