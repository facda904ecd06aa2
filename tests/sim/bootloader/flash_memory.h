#pragma once
// The reader's microcontroller flash as its bootloader sees it: the bootloader itself below
// 0x08004000 (protected: erases and writes there are refused and counted), the application above.
// Erasing sets a whole erase unit to the erased value; programming can only move bits away from it,
// so data written over unerased flash comes out wrong, as on the real part.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class FlashMemory {
public:
    static constexpr uint32_t flash_base = 0x08000000;
    static constexpr uint32_t application_start = 0x08004000;
    static constexpr uint32_t flash_size_bytes = 64 * 1024;
    static constexpr size_t page_bytes = 1024;

    // `erased` is 0xFF (the V2 boards) or 0x00 (the L072 boards).
    FlashMemory(uint8_t erased, size_t erase_unit);

    // Clears the erase unit holding `address`. False (nothing changed) outside the application area.
    bool erase(uint32_t address);

    // Programs `length` bytes from `address`. False (nothing changed) when any byte falls outside the
    // application area.
    bool program(uint32_t address, const uint8_t *data, size_t length);

    // The 1 KiB at `address`, or an empty vector when it is not inside the flash.
    std::vector<uint8_t> page(uint32_t address) const;
    std::vector<uint8_t> read(uint32_t address, size_t length) const;

    // Fills the application area with `value`, as flash that holds an old application.
    void fill_application(uint8_t value);

    uint8_t erased_value() const { return erased_; }
    size_t erase_unit() const { return unit_; }
    int refused() const { return refused_; }    // erases and writes refused so far
    uint32_t bootloader_checksum() const;       // CRC-32 of the protected area

private:
    bool in_application(uint32_t address, size_t length) const;

    uint8_t erased_;
    size_t unit_;
    int refused_ = 0;
    std::vector<uint8_t> bytes_;
};

} // namespace sim
