#pragma once
// The SFC reader's firmware update as the system table offers it: sfc_firmware_init chooses the image,
// the bootloader and the page steps from the device state; sfc_firmware_step runs one step of the
// update worker (bootloader check, page erase, page write, leaving boot mode).

#include <QtGlobal>

// Flash address of the first application page; image offset n lives at application_area + n.
constexpr unsigned application_area = 0x08004000;

// Page steps: given the page's byte offset in the image, return 1 or 0.
using PageStep = int (*)(int offset);

// Selection state of the last sfc_firmware_init, kept until the next one.
extern const uchar *firmware_image;
extern const quint16 *firmware_crc16_table;
extern const quint32 *firmware_crc32_table;
extern const wchar_t *expected_bootloader_label;
extern PageStep page_erase_step;
extern PageStep page_write_step;

// Stores the three pointers and does nothing else.
void select_firmware_image(const uchar *image, const quint16 *crc16_table, const quint32 *crc32_table);

// The image size (21504) when there is firmware to write, else 0. Works on the device state that the
// device report left; asks a device in its application firmware to restart into its bootloader.
int sfc_firmware_init();

// One step of the kind UpdateStepKind names (any other kind writes and verifies the page at
// `offset`). `reserved` is not looked at. 1 success, 0 failure.
int sfc_firmware_step(int offset, int reserved, int kind);
