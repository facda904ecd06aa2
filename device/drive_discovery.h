#pragma once

// Looks for the device's drive among the removable drives, in the backend's order: the first whose
// T-DRIVER.DMP holds a whole information block beginning with an upper-case letter. On success
// fills drive_root, drive_label, device_label, bootloader_label, device_build, boot_mode,
// has_bootloader_info and device_key; without one, empties drive_root and changes nothing else.
bool find_device_drive();
