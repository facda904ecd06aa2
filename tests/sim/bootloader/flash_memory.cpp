#include "tests/sim/bootloader/flash_memory.h"

#include "tests/sim/bootloader/page_crc.h"

#include <algorithm>

namespace sim {

FlashMemory::FlashMemory(uint8_t erased, size_t erase_unit)
    : erased_(erased), unit_(erase_unit), bytes_(kSize, erased)
{
    // Something recognisable in the bootloader area, so that a write there would show.
    for (size_t i = 0; i < kApplication - kBase; ++i)
        bytes_[i] = uint8_t(i * 7 + 3);
}

bool FlashMemory::in_application(uint32_t address, size_t length) const
{
    return address >= kApplication && address < kBase + kSize && length <= kBase + kSize - address;
}

bool FlashMemory::erase(uint32_t address)
{
    if (!in_application(address, 1)) {
        ++refused_;
        return false;
    }
    const size_t start = (address - kBase) / unit_ * unit_;
    std::fill(bytes_.begin() + long(start), bytes_.begin() + long(start + unit_), erased_);
    return true;
}

bool FlashMemory::program(uint32_t address, const uint8_t *data, size_t length)
{
    if (!in_application(address, length)) {
        ++refused_;
        return false;
    }
    uint8_t *at = bytes_.data() + (address - kBase);
    for (size_t i = 0; i < length; ++i)
        at[i] = erased_ == 0xFF ? uint8_t(at[i] & data[i]) : uint8_t(at[i] | data[i]);
    return true;
}

std::vector<uint8_t> FlashMemory::read(uint32_t address, size_t length) const
{
    if (address < kBase || address >= kBase + kSize || length > kBase + kSize - address)
        return {};
    const auto from = bytes_.begin() + long(address - kBase);
    return std::vector<uint8_t>(from, from + long(length));
}

std::vector<uint8_t> FlashMemory::page(uint32_t address) const
{
    return read(address, kPage);
}

void FlashMemory::fill_application(uint8_t value)
{
    std::fill(bytes_.begin() + long(kApplication - kBase), bytes_.end(), value);
}

uint32_t FlashMemory::bootloader_checksum() const
{
    return crc32_reflected(bytes_.data(), kApplication - kBase);
}

} // namespace sim
