/*
 * Models one cartridge memory chip, with flash chips following a JEDEC-style command sequence.
 * write stores RAM bytes and passes flash writes to flash_write. flash_write tracks the shared
 * prefix of the program and erase sequences in step_. It either arms program_next_ for a single
 * program write or starts an erase, which poll counts down while reads return zeros.
 */
#include "tests/sim/nes/nes_memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sim {

NesMemory::NesMemory(NesMemoryKind kind, std::vector<uint8_t> bytes, uint16_t unlock1, uint16_t unlock2)
    : kind_(kind), bytes_(std::move(bytes)), unlock1_(unlock1), unlock2_(unlock2)
{
}

void NesMemory::read(size_t offset, uint8_t *out, size_t length) const
{
    // During an erase every offset reads 0x00. read does not poll, so callers call poll once per
    // read.
    if (erasing_)
        std::memset(out, 0x00, length);
    else
        std::memcpy(out, bytes_.data() + offset, length);
}

void NesMemory::write(size_t offset, uint8_t value)
{
    if (kind_ == NesMemoryKind::Ram)
        bytes_[offset] = value;
    else if (kind_ == NesMemoryKind::Flash)
        flash_write(offset, value);
}

void NesMemory::poll()
{
    // With `never` (-1) the erase keeps running forever.
    if (!erasing_ || polls_left_ == never)
        return;
    if (--polls_left_ <= 0)
        finish_erase();
}

void NesMemory::finish_erase()
{
    std::fill(bytes_.begin(), bytes_.end(), uint8_t(0xFF));
    erasing_ = false;
}

void NesMemory::flash_write(size_t offset, uint8_t value)
{
    if (erasing_)
        return;
    if (program_next_) {
        program_next_ = false;
        // The AND only clears bits: programming 0xF0 over 0x3C leaves 0x30.
        bytes_[offset] &= value;
        ++programmed_;
        return;
    }
    // The cycles of both sequences: unlock, command, and for the erase a second unlock and 10.
    struct Cycle {
        uint16_t address;
        uint8_t value;
    };
    const Cycle erase_cycles[] = {{unlock1_, 0xAA}, {unlock2_, 0x55}, {unlock1_, 0x80},
                                  {unlock1_, 0xAA}, {unlock2_, 0x55}, {unlock1_, 0x10}};
    // Program and erase share their first two cycles. At step 2, A0 branches to program, while 80
    // continues the erase table.
    if (step_ == 2 && offset == unlock1_ && value == 0xA0) {
        program_next_ = true;
        step_ = 0;
        return;
    }
    const Cycle &next = erase_cycles[step_];
    if (offset == next.address && value == next.value) {
        if (++step_ < 6)
            return;
        step_ = 0;
        ++erases_;
        erasing_ = true;
        // An erase_polls of 0 finishes at once; with 3, the third poll finishes the erase.
        polls_left_ = erase_polls_;
        if (polls_left_ == 0)
            finish_erase();
        return;
    }
    // A broken sequence: this write may still open a new one.
    step_ = offset == unlock1_ && value == 0xAA ? 1 : 0;
}

} // namespace sim
