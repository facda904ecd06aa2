#pragma once
// Synthetic firmware for the update tests: two images that no real reader has ever seen, with CRC
// tables computed from them as a bootloader would compute them over its flash; and a recorder for the
// console lines that the update steps write.

#include "device/firmware_data.h"

#include <QByteArray>
#include <QStringList>

#include <array>

namespace fixture {

struct SyntheticFirmware {
    QByteArray v2;
    QByteArray l072;
    std::array<quint16, sfc_crc_table_entries> v2_crc16{};
    std::array<quint32, sfc_crc_table_entries> v2_crc32{};
    std::array<quint32, sfc_crc_table_entries> l072_crc32{};
    FirmwareSet set{};
};

const SyntheticFirmware &synthetic_firmware();

// Makes the update use the synthetic firmware (set_firmware_set).
void install_synthetic_firmware();

// Console lines go to `events` as "line <text>" (null: dropped), in call order on any thread.
void record_console_lines(QStringList *events);

} // namespace fixture
