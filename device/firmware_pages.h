#pragma once
// Erase-and-check and write-and-verify of one 1 KiB firmware page, one pair per bootloader. They use
// the image and tables chosen by sfc_firmware_init and the key of the last device open.

int erase_page_v2_400(int offset);
int erase_page_v2_v002(int offset);
int erase_page_l072(int offset);

int write_page_v2_400(int offset);
int write_page_v2_v002(int offset);
int write_page_l072(int offset);
