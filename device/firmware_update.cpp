#include "device/firmware_update.h"

#include "device/bootloader_commands.h"
#include "device/console_lines.h"
#include "device/device_open.h"
#include "device/device_state.h"
#include "device/driver_functions.h"
#include "device/firmware_data.h"
#include "device/firmware_pages.h"

#include <QString>

#include <cwchar>

namespace {

// The expected label while nothing is chosen: no bootloader reports it.
constexpr wchar_t no_bootloader[] = L"xxxxxxxxxxxxxxxx";
constexpr wchar_t v2_application[] = L"SFC_PCB02_FW";
constexpr wchar_t l072_application[] = L"SFC_L072_FW";
// Application firmware from this build on needs no update.
constexpr quint32 first_current_build = 20210924;

enum class Image { V2, L072 };
enum class BootloaderInfo { Any, Set, Clear };

// One row per bootloader: the device matches when it runs that bootloader, or runs the application
// firmware named by `application` whose reader carries that bootloader.
struct BootloaderChoice {
    const wchar_t *bootloader;
    const wchar_t *application;
    BootloaderInfo info;
    Image image;
    PageStep erase;
    PageStep write;
};

const BootloaderChoice bootloader_choices[] = {
    {L"BOOT_SFC_L072_V002", l072_application, BootloaderInfo::Any, Image::L072,
     erase_page_l072, write_page_l072},
    {L"BOOT_SFC_V2_V002", v2_application, BootloaderInfo::Set, Image::V2,
     erase_page_v2_v002, write_page_v2_v002},
    {L"BOOT_SFC_V2_400", v2_application, BootloaderInfo::Clear, Image::V2,
     erase_page_v2_400, write_page_v2_400},
};

// The label as text, read only within its field.
QString label_text()
{
    return QString::fromWCharArray(device_label, int(wcsnlen(device_label, label_capacity)));
}

bool begins_with(const QString &label, const wchar_t *prefix)
{
    return label.startsWith(QString::fromWCharArray(prefix));
}

bool application_label(const QString &label)
{
    return begins_with(label, v2_application) || begins_with(label, l072_application);
}

bool matches(const BootloaderChoice &choice, const QString &label)
{
    if (label == QString::fromWCharArray(choice.bootloader))
        return true;
    if (!begins_with(label, choice.application))
        return false;
    switch (choice.info) {
    case BootloaderInfo::Set: return has_bootloader_info != 0;
    case BootloaderInfo::Clear: return has_bootloader_info == 0;
    case BootloaderInfo::Any: break;
    }
    return true;
}

void select(const BootloaderChoice &choice, const FirmwareSet &firmware)
{
    if (choice.image == Image::L072)
        select_firmware_image(firmware.sfc_l072_firmware, nullptr, firmware.sfc_l072_crc32_table);
    else
        select_firmware_image(firmware.sfc_v2_firmware, firmware.sfc_v2_crc16_table,
                              firmware.sfc_v2_crc32_table);
    expected_bootloader_label = choice.bootloader;
    page_erase_step = choice.erase;
    page_write_step = choice.write;
}

int check_bootloader()
{
    if (!open_device())
        return 0;
    if (!has_bootloader_info)
        send_device_command_0a();
    const QString label = label_text();
    if (boot_mode && label == QString::fromWCharArray(expected_bootloader_label))
        return 1;
    // The label comes from the device: escaped for the rich-text console, and both values are put
    // in one pass so that a '%' in the label is not taken for a placeholder.
    console_message(QStringLiteral("Unsupport Bootloader:%1(BOOT:%2)")
                        .arg(label.left(63).toHtmlEscaped(), QString::number(boot_mode ? 1 : 0)));
    return 0;
}

} // namespace

const uchar *firmware_image = nullptr;
const quint16 *firmware_crc16_table = nullptr;
const quint32 *firmware_crc32_table = nullptr;
const wchar_t *expected_bootloader_label = no_bootloader;
PageStep page_erase_step = nullptr;
PageStep page_write_step = nullptr;

void select_firmware_image(const uchar *image, const quint16 *crc16_table, const quint32 *crc32_table)
{
    firmware_image = image;
    firmware_crc16_table = crc16_table;
    firmware_crc32_table = crc32_table;
}

int sfc_firmware_init()
{
    expected_bootloader_label = no_bootloader;
    page_erase_step = nullptr;
    page_write_step = nullptr;

    int size = 0;
    const QString label = label_text();
    // Without firmware in the build no device is offered an update.
    if (const FirmwareSet *firmware = firmware_set()) {
        for (const BootloaderChoice &choice : bootloader_choices) {
            if (matches(choice, label)) {
                select(choice, *firmware);
                size = sfc_firmware_size;
                break;
            }
        }
    }
    if (application_label(label) && quint32(device_build) >= first_current_build)
        return 0;
    if (size == 0)
        return 0;
    if (!boot_mode)
        set_boot_mode(1);
    return size;
}

int sfc_firmware_step(int offset, int reserved, int kind)
{
    Q_UNUSED(reserved);
    switch (kind) {
    case step_check_bootloader:
        return check_bootloader();
    case step_erase_page:
        return page_erase_step ? page_erase_step(offset) : 0;
    case step_leave_boot:
        set_boot_mode(0);
        return 1;
    default:
        return page_write_step ? page_write_step(offset) : 0;
    }
}
