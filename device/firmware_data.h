#pragma once
// The firmware images and per-page CRC tables that the client writes to a reader's bootloader.
// They are opaque data supplied with the build (ZURAZI_FIRMWARE_DIR); the repository holds none, so a
// build without them carries no image at all and no device is ever offered an update.

#include <QtGlobal>

constexpr int firmware_page_size = 1024;
constexpr int sfc_firmware_pages = 21;
constexpr int sfc_firmware_size = sfc_firmware_pages * firmware_page_size; // 21504
constexpr int sfc_crc_table_entries = sfc_firmware_pages + 1;             // one per page, then 0

constexpr int n64_firmware_size = 27648;
constexpr int n64_crc_table_entries = 28;
constexpr int nes_firmware_size = 37888;
constexpr int nes_crc_table_a_size = 152;
constexpr int nes_crc_table_b_size = 80;

// Entry n of a table is the CRC that the page at byte offset n * 1024 of its image must show when the
// bootloader reads it back.
struct FirmwareSet {
    const uchar *sfc_v2_firmware;            // sfc_firmware_size bytes, both V2 bootloaders
    const quint16 *sfc_v2_crc16_table;       // sfc_crc_table_entries, "BOOT_SFC_V2_400"
    const quint32 *sfc_v2_crc32_table;       // sfc_crc_table_entries, "BOOT_SFC_V2_V002"
    const uchar *sfc_l072_firmware;          // sfc_firmware_size bytes
    const quint32 *sfc_l072_crc32_table;     // sfc_crc_table_entries, "BOOT_SFC_L072_V002"

    // Carried for the N64 and NES readers; nothing in this configuration selects them. Null when the
    // firmware folder does not hold them.
    const uchar *n64_v2_firmware;            // n64_firmware_size bytes, "BOOT_N64_V2_V002"
    const quint32 *n64_v2_crc32_table;       // n64_crc_table_entries
    const uchar *nes_v2_firmware;            // nes_firmware_size bytes, "BOOT_NES_V2_400" / "BOOT_NES_V2_V002"
    const uchar *nes_v2_crc_table_a;         // nes_crc_table_a_size bytes
    const uchar *nes_v2_crc_table_b;         // nes_crc_table_b_size bytes
};

// The firmware the update may write: the one built in, or what tests put in its place; null when there
// is none.
const FirmwareSet *firmware_set();

// The set embedded at build time, null when the build was given no firmware folder.
const FirmwareSet *built_in_firmware_set();

// Test seam: replaces the built-in set until the next call (null: no firmware at all).
void set_firmware_set(const FirmwareSet *set);
