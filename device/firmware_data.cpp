/*
 * Returns the built-in firmware set unless set_firmware_set has replaced it, even with null.
 */
#include "device/firmware_data.h"

namespace {

bool replaced = false;
const FirmwareSet *replacement = nullptr;

} // namespace

const FirmwareSet *firmware_set()
{
    return replaced ? replacement : built_in_firmware_set();
}

void set_firmware_set(const FirmwareSet *set)
{
    replaced = true;
    replacement = set;
}
