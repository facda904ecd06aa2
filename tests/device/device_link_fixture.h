#pragma once
// Puts the device link's process-wide state back to how a fresh process finds it, so that test
// functions do not see each other's opens.

#include "device/device_state.h"
#include "device/hid_transport.h"

#include <QString>

#include <algorithm>
#include <cwchar>
#include <iterator>

inline void reset_device_link()
{
    hid_open_devices(0, -1, -1, -1, -1);
    std::fill(std::begin(device_label), std::end(device_label), L'\0');
    std::fill(std::begin(drive_label), std::end(drive_label), L'\0');
    std::fill(std::begin(bootloader_label), std::end(bootloader_label), L'\0');
    std::fill(std::begin(drive_root), std::end(drive_root), L'\0');
    std::fill(std::begin(device_key), std::end(device_key), uchar(0));
    device_build = sfc_firmware_version = nes_firmware_version = 0;
    boot_mode = use_hid = has_bootloader_info = 0;
}

inline void set_drive_root(const QString &root)
{
    std::fill(std::begin(drive_root), std::end(drive_root), L'\0');
    root.left(path_max_length).toWCharArray(drive_root);
}

inline QString text_of(const wchar_t *wide)
{
    return QString::fromWCharArray(wide, int(std::wcslen(wide)));
}
