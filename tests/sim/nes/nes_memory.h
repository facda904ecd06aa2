#pragma once
// One memory chip of an NES cartridge: PRG or CHR ROM, RAM (CHR RAM, PRG-RAM), or a JEDEC-style
// flash chip. Offsets are chip addresses (what the board's banking makes of the bus address).
//
// Flash chips answer the unlock at `unlock1`/`unlock2`:
//   program     AA->u1, 55->u2, A0->u1, data->address   (bits only go 1 -> 0)
//   chip erase  AA->u1, 55->u2, 80->u1, AA->u1, 55->u2, 10->u1
// A write that breaks a sequence starts over and programs nothing. While an erase runs the chip
// reads 0x00 and takes no writes; after `erase_polls` further reads it reads 0xFF everywhere.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

enum class NesMemoryKind { Rom, Ram, Flash };

class NesMemory {
public:
    static constexpr int never = -1;  // erase_polls: the erase never completes

    NesMemory() = default;
    NesMemory(NesMemoryKind kind, std::vector<uint8_t> bytes, uint16_t unlock1 = 0, uint16_t unlock2 = 0);

    NesMemoryKind kind() const { return kind_; }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    std::vector<uint8_t> &bytes() { return bytes_; }

    // `length` bytes from `offset` (which must lie inside the chip with them).
    void read(size_t offset, uint8_t *out, size_t length) const;
    // RAM stores, flash steps its command sequence, ROM ignores.
    void write(size_t offset, uint8_t value);
    // One read of the chip has happened: a running erase gets one poll nearer its end.
    void poll();

    // --- flash
    void set_erase_polls(int polls) { erase_polls_ = polls; }  // default 3; never: knob
    bool erasing() const { return erasing_; }
    int erases() const { return erases_; }          // chip erases started
    int programmed() const { return programmed_; }  // bytes programmed

private:
    void flash_write(size_t offset, uint8_t value);
    void finish_erase();

    NesMemoryKind kind_ = NesMemoryKind::Rom;
    std::vector<uint8_t> bytes_;
    uint16_t unlock1_ = 0;
    uint16_t unlock2_ = 0;
    int step_ = 0;  // cycles of the current command sequence seen so far
    bool program_next_ = false;
    bool erasing_ = false;
    int polls_left_ = 0;
    int erase_polls_ = 3;
    int erases_ = 0;
    int programmed_ = 0;
};

} // namespace sim
