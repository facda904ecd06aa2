/*
 * Maps the reader's CPU and PPU bus accesses onto a cartridge's PRG, CHR and PRG-RAM, and onto the
 * reader's nametable RAM. Each read fetches the mapper's current banks once, then splits the range
 * into pieces that never cross a bank slot, so every piece reads one memory contiguously. CPU
 * writes at 0x8000 and up go to the mapper first, and only bytes it does not take reach the PRG
 * chip. A read polls the PRG or CHR memory once if any of its pieces touched it.
 */
#include "tests/sim/nes/nes_cartridge.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr size_t KiB = 1024;
constexpr size_t prg_slot = 8 * KiB;
constexpr size_t chr_slot = KiB;

// Whole slots keep every bank inside its chip.
std::vector<uint8_t> padded(std::vector<uint8_t> bytes, size_t unit)
{
    // Rounds up with 0xFF: 20 KiB of PRG becomes 24 KiB, and an empty image stays empty.
    bytes.resize((bytes.size() + unit - 1) / unit * unit, 0xFF);
    return bytes;
}

// Which of the two 1 KiB pages of nametable RAM a PPU address reaches.
size_t nametable_offset(uint16_t address, NesMirroring mirroring)
{
    // Bits 10 and 11 pick the table: 0x2805 is table 2, which is page 0 vertically and page 1
    // horizontally, giving offset 5 or 1029.
    const size_t table = address >> 10 & 3;
    size_t page = 0;
    switch (mirroring) {
    case NesMirroring::Vertical:
        page = table & 1;
        break;
    case NesMirroring::Horizontal:
        page = table >> 1;
        break;
    case NesMirroring::OneScreenLower:
        break;
    case NesMirroring::OneScreenUpper:
        page = 1;
        break;
    }
    return page * KiB + (address & 0x3FF);
}

void fill_open_bus(uint16_t address, uint8_t *out, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = NesCartridge::open_bus(uint16_t(address + i));
}

} // namespace

NesCartridge::NesCartridge(const NesBoard &board, NesCartridgeContents c)
    : board_(board), mapper_(board.chip, board.power_on, c.mirroring), battery_(c.battery),
      nametables_(2 * KiB, 0)
{
    const NesMemoryKind rom = board.flash ? NesMemoryKind::Flash : NesMemoryKind::Rom;
    prg_ = NesMemory(rom, padded(std::move(c.prg), prg_slot), 0x5555, 0x2AAA);
    // With no CHR image the board gets CHR RAM of chr_ram_size, padded to whole 1 KiB slots;
    // PRG-RAM is not padded.
    if (c.chr.empty())
        chr_ = NesMemory(NesMemoryKind::Ram, padded(std::vector<uint8_t>(c.chr_ram_size, 0), chr_slot));
    else
        chr_ = NesMemory(rom, padded(std::move(c.chr), chr_slot), 0x0555, 0x02AA);
    prg_ram_ = NesMemory(NesMemoryKind::Ram, std::vector<uint8_t>(c.prg_ram_size, 0));
}

void NesCartridge::power_on()
{
    mapper_.power_on();
}

NesBanks NesCartridge::banks() const
{
    return mapper_.banks(prg_.size(), chr_.size());
}

size_t NesCartridge::cpu_piece(uint16_t address, uint8_t *out, size_t length, const NesBanks &banks,
                               bool *prg_read)
{
    if (address >= 0x8000) {
        // Pieces stop at 8 KiB slot ends: 0x9FF0 with 64 bytes reads 16 bytes, then continues at
        // 0xA000 from banks.prg[1].
        const size_t n = std::min(length, prg_slot - (address & (prg_slot - 1)));
        if (prg_.empty()) {
            fill_open_bus(address, out, n);
        } else {
            prg_.read(banks.prg[(address - 0x8000) / prg_slot] + (address & (prg_slot - 1)), out, n);
            *prg_read = true;
        }
        return n;
    }
    // PRG-RAM mirrors through its size, and a piece also stops at 0x8000 and at the end of the
    // RAM.
    if (address >= 0x6000 && !prg_ram_.empty() && banks.ram_readable) {
        const size_t offset = (address - 0x6000) % prg_ram_.size();
        const size_t n = std::min({length, size_t(0x8000 - address), prg_ram_.size() - offset});
        prg_ram_.read(offset, out, n);
        return n;
    }
    // Open bus runs to the start of the next region, 0x6000 or 0x8000.
    const size_t n = std::min(length, size_t((address < 0x6000 ? 0x6000 : 0x8000) - address));
    fill_open_bus(address, out, n);
    return n;
}

void NesCartridge::cpu_read(uint16_t address, uint8_t *out, size_t length)
{
    const NesBanks b = banks();
    bool prg_read = false;
    while (length > 0) {
        const size_t n = cpu_piece(address, out, length, b, &prg_read);
        // The uint16_t cast wraps a read past 0xFFFF back to 0x0000.
        address = uint16_t(address + n);
        out += n;
        length -= n;
    }
    // One poll per call, however many PRG pieces were read.
    if (prg_read)
        prg_.poll();
}

size_t NesCartridge::ppu_piece(uint16_t address, uint8_t *out, size_t length, const NesBanks &banks,
                               bool *chr_read)
{
    // 1 KiB pieces also keep each nametable piece inside one table.
    const size_t n = std::min(length, chr_slot - (address & (chr_slot - 1)));
    if (address >= 0x2000) {
        std::copy_n(nametables_.begin() + long(nametable_offset(address, banks.mirroring)), n, out);
    } else if (chr_.empty()) {
        fill_open_bus(address, out, n);
    } else {
        chr_.read(banks.chr[address / chr_slot] + (address & (chr_slot - 1)), out, n);
        *chr_read = true;
    }
    return n;
}

void NesCartridge::ppu_read(uint16_t address, uint8_t *out, size_t length)
{
    const NesBanks b = banks();
    bool chr_read = false;
    // Only 14 bits reach the PPU, so 0x4005 reads as 0x0005 and reads wrap at 0x3FFF.
    address &= 0x3FFF;
    while (length > 0) {
        const size_t n = ppu_piece(address, out, length, b, &chr_read);
        address = uint16_t((address + n) & 0x3FFF);
        out += n;
        length -= n;
    }
    if (chr_read)
        chr_.poll();
}

uint8_t NesCartridge::cpu_byte(uint16_t address)
{
    uint8_t value = 0;
    cpu_read(address, &value, 1);
    return value;
}

uint8_t NesCartridge::ppu_byte(uint16_t address)
{
    uint8_t value = 0;
    ppu_read(address, &value, 1);
    return value;
}

void NesCartridge::cpu_write(uint16_t address, uint8_t value)
{
    if (address >= 0x8000) {
        // Writes the mapper does not take go to the PRG chip through the current banks.
        if (mapper_.write(address, value) || prg_.empty())
            return;
        prg_.write(banks().prg[(address - 0x8000) / prg_slot] + (address & (prg_slot - 1)), value);
        return;
    }
    // Below 0x6000, or with PRG-RAM absent or not writable, the write is dropped.
    if (address >= 0x6000 && !prg_ram_.empty() && banks().ram_writable)
        prg_ram_.write((address - 0x6000) % prg_ram_.size(), value);
}

void NesCartridge::ppu_write(uint16_t address, uint8_t value)
{
    address &= 0x3FFF;
    const NesBanks b = banks();
    // Nametables take writes whatever the CHR kind.
    if (address >= 0x2000)
        nametables_[nametable_offset(address, b.mirroring)] = value;
    else if (!chr_.empty())
        chr_.write(b.chr[address / chr_slot] + (address & (chr_slot - 1)), value);
}

NesImageFacts NesCartridge::facts() const
{
    NesImageFacts f;
    f.mapper = board_.mapper;
    f.prg_size = prg_.size();
    const bool chr_ram = chr_.kind() == NesMemoryKind::Ram;
    // CHR RAM is reported as chr_ram_size with chr_size 0, and all sizes are the padded ones.
    f.chr_size = chr_ram ? 0 : chr_.size();
    f.chr_ram_size = chr_ram ? chr_.size() : 0;
    f.prg_ram_size = prg_ram_.size();
    f.battery = battery_;
    f.mirroring = mirroring();
    return f;
}

std::vector<uint8_t> NesCartridge::rom_image() const
{
    std::vector<uint8_t> image = prg_.bytes();
    // CHR RAM is left out, so the image holds PRG followed by CHR ROM only.
    if (chr_.kind() != NesMemoryKind::Ram)
        image.insert(image.end(), chr_.bytes().begin(), chr_.bytes().end());
    return image;
}

} // namespace sim
