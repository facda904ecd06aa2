#include "device/firmware_pages.h"

#include "device/bootloader_commands.h"
#include "device/console_lines.h"
#include "device/device_state.h"
#include "device/firmware_data.h"
#include "device/firmware_update.h"

#include <QString>

#include <cstring>

namespace {

// How one bootloader erases, writes and checks a page.
struct PageProfile {
    quint32 erased_crc;   // the page CRC of an erased page
    bool crc16;           // CRC-16 over the file channel, checked in its low 16 bits
    int erase_unit;       // bytes that one erase command clears
    int (*write)(unsigned address, const uchar *data, int count);
};

// CRC-16/XMODEM of 1 KiB of 0xFF; CRC-32 of 1 KiB of 0xFF; CRC-32 of 1 KiB of zero bytes.
const PageProfile kV2_400 = {0xC084, true, kFirmwarePageSize, boot_write_block};
const PageProfile kV2_V002 = {0xB83AFFF4, false, kFirmwarePageSize, boot_write_block};
const PageProfile kL072 = {0xEFB5AF2E, false, 128, boot_write_block_hid32};

bool valid_page(int offset)
{
    return offset >= 0 && offset % kFirmwarePageSize == 0
        && offset <= kSfcFirmwareSize - kFirmwarePageSize;
}

unsigned page_address(int offset)
{
    return kApplicationArea + unsigned(offset);
}

quint32 page_crc(const PageProfile &profile, unsigned address)
{
    const quint32 crc = boot_read_page_crc(address);
    return profile.crc16 ? (crc & 0xFFFF) : crc;
}

int erase_page(const PageProfile &profile, int offset)
{
    if (!valid_page(offset))
        return 0;
    const unsigned address = page_address(offset);
    if (page_crc(profile, address) == profile.erased_crc)
        return 1;
    for (int unit = 0; unit < kFirmwarePageSize; unit += profile.erase_unit)
        boot_erase_page(address + unsigned(unit));
    return page_crc(profile, address) == profile.erased_crc ? 1 : 0;
}

// The image stays as built: the key is combined into a copy of the page.
int write_page(const PageProfile &profile, int offset)
{
    const int entry = offset / kFirmwarePageSize;
    if (!valid_page(offset) || !firmware_image
        || (profile.crc16 ? !firmware_crc16_table : !firmware_crc32_table))
        return 0;
    uchar page[kFirmwarePageSize];
    std::memcpy(page, firmware_image + offset, sizeof page);
    for (int i = 0; i < kFirmwarePageSize; ++i)
        page[i] ^= device_key[i % 8];

    const unsigned address = page_address(offset);
    profile.write(address, page, kFirmwarePageSize);
    const quint32 crc = page_crc(profile, address);
    const quint32 expected = profile.crc16 ? firmware_crc16_table[entry] : firmware_crc32_table[entry];
    if (crc == expected)
        return 1;

    // A half-written application must not start: erase its first page so the bootloader stays.
    boot_erase_page(kApplicationArea);
    console_message(profile.crc16 ? QString::asprintf("return crc16: %.4x(%d)", crc, offset)
                                  : QString::asprintf("return crc32: %.8x", crc));
    return 0;
}

} // namespace

int erase_page_v2_400(int offset) { return erase_page(kV2_400, offset); }
int erase_page_v2_v002(int offset) { return erase_page(kV2_V002, offset); }
int erase_page_l072(int offset) { return erase_page(kL072, offset); }

int write_page_v2_400(int offset) { return write_page(kV2_400, offset); }
int write_page_v2_v002(int offset) { return write_page(kV2_V002, offset); }
int write_page_l072(int offset) { return write_page(kL072, offset); }
