/*
 * Answers bus reads and writes for one cartridge from the board's window table. decode picks the
 * first window that contains the address and whose register condition holds, and turns the address
 * into an offset in ROM or save RAM; read, read_block and write all build on it. Mapper register
 * values live in registers_, one per board register in the same order, and decode consults them
 * for conditional, banked and limited windows, so the constructor fills them through power_on
 * before any access.
 */
#include "tests/sim/snes/snes_cartridge.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sim {

namespace {

constexpr uint32_t mib = 0x100000;

bool io_bank(uint32_t address)
{
    // Mapper registers answer in the system banks 0x00-0x3F and their mirror 0x80-0xBF.
    return (address >> 16 & 0x40) == 0;
}

} // namespace

SnesCartridge::SnesCartridge(const SnesBoard &board, std::vector<uint8_t> rom, size_t ram_size)
    : board_(board), rom_(std::move(rom)), ram_(ram_size, 0)
{
    power_on();
}

void SnesCartridge::power_on()
{
    // Clearing first keeps registers_ the same length and order as board_.registers, which the
    // positions register_index returns depend on.
    registers_.clear();
    for (const SnesRegister &reg : board_.registers)
        registers_.push_back(reg.power_on);
}

int SnesCartridge::register_index(uint32_t address) const
{
    if (!io_bank(address))
        return -1;
    for (size_t i = 0; i < board_.registers.size(); ++i) {
        // Only the low 16 bits are compared, so a register answers at the same address in every
        // I/O bank.
        if (board_.registers[i].address == (address & 0xFFFF))
            return int(i);
    }
    return -1;
}

int SnesCartridge::register_value(uint16_t address) const
{
    const int index = register_index(address);
    return index < 0 ? -1 : registers_[size_t(index)];
}

SnesCartridge::Hit SnesCartridge::decode(uint32_t address) const
{
    for (const SnesBusWindow &w : board_.windows) {
        if (!w.contains(address))
            continue;
        if (w.when && register_value(w.when) != w.when_value)
            continue;
        const std::vector<uint8_t> &memory = w.memory == SnesMemory::Rom ? rom_ : ram_;
        // A window whose base lies past the memory's end answers with nothing instead of letting a
        // later row answer.
        if (memory.size() <= w.base)
            return {};
        uint32_t part = w.size ? w.size : uint32_t(memory.size() - w.base);
        // The part is clipped to the memory: with 3 MiB of ROM, base 2 MiB and size 2 MiB, it
        // becomes 1 MiB.
        if (w.base + uint64_t(part) > memory.size())
            part = uint32_t(memory.size() - w.base);
        // Banked windows take the MiB from the select register's low four bits: value 3 and
        // address 0xC01234 give 0x301234.
        uint32_t offset = w.select
            ? uint32_t(register_value(w.select) & 0x0F) * mib + (address & (mib - 1))
            : snes_reduce(address, w.mask);
        // Limit values 0-3 keep the offset below 1, 2, 4 or 8 MiB.
        if (w.limit)
            offset &= (mib << (register_value(w.limit) & 3)) - 1;
        return {&memory, w.base + snes_mirror(offset, part)};
    }
    return {};
}

uint8_t SnesCartridge::read(uint32_t address) const
{
    const Hit hit = decode(address);
    return hit.memory ? (*hit.memory)[hit.offset] : open_bus(address);
}

void SnesCartridge::read_block(uint32_t address, uint8_t *out, size_t length) const
{
    // Windows start and end on whole kilobytes and memories mirror in whole kilobytes, so a kilobyte
    // whose first and last bytes are one stretch of one memory is that stretch.
    constexpr uint32_t step = 1024;
    while (length > 0) {
        address &= 0xFFFFFF;
        // Each step ends at the next kilobyte boundary: address 0x8300 gives 256 bytes.
        const size_t n = std::min<size_t>(length, step - (address & (step - 1)));
        const Hit first = decode(address);
        const Hit last = decode(address + uint32_t(n) - 1);
        // Otherwise the kilobyte crosses windows, memories, a mirror fold or open bus, and each
        // byte is read alone.
        if (first.memory && first.memory == last.memory && last.offset == first.offset + n - 1) {
            std::memcpy(out, first.memory->data() + first.offset, n);
        } else {
            for (size_t i = 0; i < n; ++i)
                out[i] = read(address + uint32_t(i));
        }
        address += uint32_t(n);
        out += n;
        length -= n;
    }
}

void SnesCartridge::write(uint32_t address, uint8_t value)
{
    const int index = register_index(address);
    // A register address takes the write even where a window also covers it, and the write stops
    // there.
    if (index >= 0) {
        registers_[size_t(index)] = value;
        return;
    }
    const Hit hit = decode(address);
    // ROM hits and unmapped addresses drop the write.
    if (hit.memory == &ram_)
        ram_[hit.offset] = value;
}

} // namespace sim
