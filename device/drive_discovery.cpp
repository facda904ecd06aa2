/*
 * Finds the device's drive by scanning removable drives for an information block in T-DRIVER.DMP,
 * then copies the drive's and the block's fields into the device state. find_device_drive tests
 * each drive with holds_info_block and hands the first that passes to take_block. take_block also
 * decides where the key comes from: the block when it carries a bootloader label, else a key
 * command whose answer is read back from T-DRIVER.DMP.
 */
#include "device/drive_discovery.h"
#include "device/command_block_builder.h"
#include "device/device_info_block.h"
#include "device/device_paths.h"
#include "device/device_state.h"
#include "device/file_channel.h"
#include "device/label_text.h"
#include "platform/drive_backend.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

bool holds_info_block(const QString &root, uchar *block)
{
    const QString path = device_file_path_on(root, device_info_file_name);
    if (path.isEmpty())
        return false;
    const int64_t n = drive_backend().read_uncached(path, block, DeviceInfoBlock::size,
                                                    DeviceInfoBlock::file_offset);
    // A short read, or a first byte outside 'A' to 'Z', rejects the drive.
    return n == DeviceInfoBlock::size && block[0] >= 'A' && block[0] <= 'Z';
}

// Without a bootloader label the key is asked of the device: command F0/04, whose block carries the
// information block's bytes as read, answered at offset 0 of T-DRIVER.DMP.
void ask_device_key(uchar *block)
{
    put_command(block, CommandBlock::system_device, device_command_key);
    send_command_blocks(block, 1);
    uchar answer[DeviceInfoBlock::size] = {};
    // The read goes through drive_root, which take_block has already set. On a short read, the
    // zero-initialised answer leaves the missing key bytes zero.
    read_driver_file(0, answer, DeviceInfoBlock::size);
    std::memcpy(device_key, answer, sizeof device_key);
}

void take_block(const DriveEntry &drive, uchar *block)
{
    // drive_root must be set before ask_device_key, because its answer is read through this path.
    copy_to_wide(drive.root, drive_root, path_capacity, path_max_length);
    boot_mode = begins_with_boot(block) ? 1 : 0;
    copy_to_wide(drive.label, drive_label, label_capacity, label_max_length);
    widen_label(block + DeviceInfoBlock::label_offset, DeviceInfoBlock::label_size, device_label);
    device_build = parse_decimal_field(block + DeviceInfoBlock::build_offset, DeviceInfoBlock::build_size);
    if (begins_with_boot(block + DeviceInfoBlock::bootloader_label_offset)) {
        std::memcpy(device_key, block + DeviceInfoBlock::key_offset, sizeof device_key);
        has_bootloader_info = 1;
        widen_label(block + DeviceInfoBlock::bootloader_label_offset, DeviceInfoBlock::bootloader_label_size,
                    bootloader_label);
    } else {
        has_bootloader_info = 0;
        ask_device_key(block);
    }
    // A key beginning FF FF FF FF counts as bootloader information even without the label.
    if (std::all_of(device_key, device_key + 4, [](uchar b) { return b == 0xFF; }))
        has_bootloader_info = 1;
}

} // namespace

bool find_device_drive()
{
    uchar block[DeviceInfoBlock::size];
    for (const DriveEntry &drive : drive_backend().list_drives()) {
        if (!drive.removable || !holds_info_block(drive.root, block))
            continue;
        take_block(drive, block);
        return true;
    }
    // The file channel then finds no path until a later discovery succeeds.
    std::fill(std::begin(drive_root), std::end(drive_root), L'\0');
    return false;
}
