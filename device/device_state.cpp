/*
 * Defines the process-wide device fields. clear_opened_device_state resets what each open
 * relearns, and reset_device_state also resets the key, drive root and firmware versions.
 */
#include "device/device_state.h"

#include <algorithm>
#include <iterator>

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

void clear_opened_device_state()
{
    std::fill(std::begin(device_label), std::end(device_label), L'\0');
    std::fill(std::begin(drive_label), std::end(drive_label), L'\0');
    std::fill(std::begin(bootloader_label), std::end(bootloader_label), L'\0');
    device_build = 0;
    boot_mode = use_hid = has_bootloader_info = 0;
}

void reset_device_state()
{
    clear_opened_device_state();
    sfc_firmware_version = nes_firmware_version = 0;
    std::fill(std::begin(device_key), std::end(device_key), uchar(0));
    // With drive_root empty, device_file_path returns an empty path, so every file-channel call
    // fails until a drive is found again.
    std::fill(std::begin(drive_root), std::end(drive_root), L'\0');
}
