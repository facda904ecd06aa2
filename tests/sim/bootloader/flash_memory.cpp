/*
 * Simulates flash memory as a byte array covering flash_base to flash_base + flash_size_bytes,
 * starting erased. Erase and program reach only the application area; any request outside it is
 * rejected and counted. As on real flash, programming only moves bits away from the erased value,
 * so a page must be erased before it can be rewritten. The bootloader area holds a fixed pattern,
 * and its CRC lets tests see whether anything wrote there.
 */
#include "tests/sim/bootloader/flash_memory.h"

#include "tests/sim/bootloader/page_crc.h"

#include <algorithm>

namespace sim {

FlashMemory::FlashMemory(uint8_t erased, size_t erase_unit)
    : erased_(erased), unit_(erase_unit), bytes_(flash_size_bytes, erased)
{
    // Something recognisable in the bootloader area, so that a write there would show.
    for (size_t i = 0; i < application_start - flash_base; ++i)
        bytes_[i] = uint8_t(i * 7 + 3);
}

bool FlashMemory::in_application(uint32_t address, size_t length) const
{
    // The length check subtracts instead of adding, so address + length cannot overflow 32 bits.
    return address >= application_start && address < flash_base + flash_size_bytes && length <= flash_base + flash_size_bytes - address;
}

bool FlashMemory::erase(uint32_t address)
{
    if (!in_application(address, 1)) {
        ++refused_;
        return false;
    }
    // Rounds down to the erase unit relative to flash_base: offset 5000 with a 2048-byte unit
    // erases from 4096.
    const size_t start = (address - flash_base) / unit_ * unit_;
    std::fill(bytes_.begin() + long(start), bytes_.begin() + long(start + unit_), erased_);
    return true;
}

bool FlashMemory::program(uint32_t address, const uint8_t *data, size_t length)
{
    if (!in_application(address, length)) {
        ++refused_;
        return false;
    }
    uint8_t *at = bytes_.data() + (address - flash_base);
    for (size_t i = 0; i < length; ++i)
        at[i] = erased_ == 0xFF ? uint8_t(at[i] & data[i]) : uint8_t(at[i] | data[i]);
    return true;
}

std::vector<uint8_t> FlashMemory::read(uint32_t address, size_t length) const
{
    // Unlike writes, reads may cover the bootloader area; an out-of-range request returns an empty
    // vector.
    if (address < flash_base || address >= flash_base + flash_size_bytes || length > flash_base + flash_size_bytes - address)
        return {};
    const auto from = bytes_.begin() + long(address - flash_base);
    return std::vector<uint8_t>(from, from + long(length));
}

std::vector<uint8_t> FlashMemory::page(uint32_t address) const
{
    return read(address, page_bytes);
}

void FlashMemory::fill_application(uint8_t value)
{
    std::fill(bytes_.begin() + long(application_start - flash_base), bytes_.end(), value);
}

uint32_t FlashMemory::bootloader_checksum() const
{
    // Covers only the bootloader bytes, so any write reaching them changes the checksum.
    return crc32_reflected(bytes_.data(), application_start - flash_base);
}

} // namespace sim
