#pragma once

#include <QtGlobal>

#include <cstdint>

// The CRC-32 of zlib and PNG: reflected polynomial 0xEDB88320, initial value and final XOR all ones.
uint32_t crc32_compute(const uchar *data, uint32_t length);
