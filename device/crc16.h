#pragma once

#include <QtGlobal>

#include <cstdint>

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
uint16_t crc16_xmodem(const uchar *data, int length);
