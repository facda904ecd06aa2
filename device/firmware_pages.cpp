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
const PageProfile v2_400_profile = {0xC084, true, firmware_page_size, boot_write_block};
const PageProfile v2_v002_profile = {0xB83AFFF4, false, firmware_page_size, boot_write_block};
const PageProfile l072_profile = {0xEFB5AF2E, false, 128, boot_write_block_hid32};

bool valid_page(int offset)
{
    return offset >= 0 && offset % firmware_page_size == 0
        && offset <= sfc_firmware_size - firmware_page_size;
}

unsigned page_address(int offset)
{
    return application_area + unsigned(offset);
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
    for (int unit = 0; unit < firmware_page_size; unit += profile.erase_unit)
        boot_erase_page(address + unsigned(unit));
    return page_crc(profile, address) == profile.erased_crc ? 1 : 0;
}

// The image stays as built: the key is combined into a copy of the page.
int write_page(const PageProfile &profile, int offset)
{
    const int entry = offset / firmware_page_size;
    if (!valid_page(offset) || !firmware_image
        || (profile.crc16 ? !firmware_crc16_table : !firmware_crc32_table))
        return 0;
    uchar page[firmware_page_size];
    std::memcpy(page, firmware_image + offset, sizeof page);
    for (int i = 0; i < firmware_page_size; ++i)
        page[i] ^= device_key[i % 8];

    const unsigned address = page_address(offset);
    profile.write(address, page, firmware_page_size);
    const quint32 crc = page_crc(profile, address);
    const quint32 expected = profile.crc16 ? firmware_crc16_table[entry] : firmware_crc32_table[entry];
    if (crc == expected)
        return 1;

    // A half-written application must not start: erase its first page so the bootloader stays.
    boot_erase_page(application_area);
    console_message(profile.crc16 ? QString::asprintf("return crc16: %.4x(%d)", crc, offset)
                                  : QString::asprintf("return crc32: %.8x", crc));
    return 0;
}

} // namespace

int erase_page_v2_400(int offset) { return erase_page(v2_400_profile, offset); }
int erase_page_v2_v002(int offset) { return erase_page(v2_v002_profile, offset); }
int erase_page_l072(int offset) { return erase_page(l072_profile, offset); }

int write_page_v2_400(int offset) { return write_page(v2_400_profile, offset); }
int write_page_v2_v002(int offset) { return write_page(v2_v002_profile, offset); }
int write_page_l072(int offset) { return write_page(l072_profile, offset); }
