#pragma once
// An NES cartridge as the reader's CPU and PPU buses see it: a board's wiring, its PRG and CHR
// chips, the optional PRG-RAM and the mapper registers. The reader's own 2 KiB of nametable RAM sits
// behind PPU 0x2000-0x3FFF, folded by the board's mirroring.
//
//   sim::NesCartridgeContents c;
//   c.prg = prg_image;             // multiple of 8 KiB (the flash board: 32 KiB)
//   c.chr = chr_image;             // multiple of 1 KiB; empty with chr_ram_size set: CHR RAM
//   c.prg_ram_size = 8192; c.battery = true;
//   sim::NesCartridge cart(sim::nes_board(sim::NesBoardType::Mmc3), c);
//   ... attach a NesFirmwareModel (nes_firmware_model.h) and run the client ...
//   cart.rom_image();              // PRG then CHR ROM: what a dump must bring behind its header
//   cart.facts();                  // mapper number, sizes, battery, mirroring for the header
//   cart.prg_ram().bytes();        // the save RAM as the client left it
//   cart.prg().bytes();            // a flash chip's contents after a write
//
// CPU space: 0x6000-0x7FFF PRG-RAM while the board enables it (mirrored through its size),
// 0x8000-0xFFFF PRG through the current banks, anything else reads open bus (the address's high
// byte). Writes at 0x8000-0xFFFF go to the mapper's registers, or to the PRG chip on boards without
// a mapper chip (the flash board). PPU space is 14 bits: 0x0000-0x1FFF CHR, 0x2000-0x3FFF nametables.
// Each block read that reaches a flash chip counts as one poll of a running erase; nothing else in
// a read changes state. Not thread-safe: the firmware model serialises access.

#include "tests/sim/nes/nes_board.h"
#include "tests/sim/nes/nes_mapper.h"
#include "tests/sim/nes/nes_memory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct NesCartridgeContents {
    std::vector<uint8_t> prg;
    std::vector<uint8_t> chr;        // CHR ROM (flash on the flash board)
    size_t chr_ram_size = 0;         // used when chr is empty
    size_t prg_ram_size = 0;         // 0: no PRG-RAM
    bool battery = false;
    NesMirroring mirroring = NesMirroring::Vertical;  // soldered, for boards without control
};

// What an iNES header of this cartridge's dump describes.
struct NesImageFacts {
    int mapper = 0;
    size_t prg_size = 0;      // bytes of PRG (header byte 4 counts 16 KiB)
    size_t chr_size = 0;      // bytes of CHR ROM, 0 with CHR RAM (byte 5 counts 8 KiB)
    size_t chr_ram_size = 0;
    size_t prg_ram_size = 0;
    bool battery = false;
    NesMirroring mirroring = NesMirroring::Vertical;  // the current setting
};

class NesCartridge {
public:
    NesCartridge(const NesBoard &board, NesCartridgeContents contents);

    // Registers back to their power-on values; the memories keep their contents.
    void power_on();

    // `length` bytes from `address` upwards, wrapping at the end of the space.
    void cpu_read(uint16_t address, uint8_t *out, size_t length);
    void ppu_read(uint16_t address, uint8_t *out, size_t length);
    uint8_t cpu_byte(uint16_t address);
    uint8_t ppu_byte(uint16_t address);
    void cpu_write(uint16_t address, uint8_t value);
    void ppu_write(uint16_t address, uint8_t value);

    NesMirroring mirroring() const { return banks().mirroring; }
    NesBanks banks() const;
    NesImageFacts facts() const;
    std::vector<uint8_t> rom_image() const;

    const NesBoard &board() const { return board_; }
    NesMapper &mapper() { return mapper_; }
    NesMemory &prg() { return prg_; }
    NesMemory &chr() { return chr_; }
    NesMemory &prg_ram() { return prg_ram_; }
    std::vector<uint8_t> &nametables() { return nametables_; }

    static uint8_t open_bus(uint16_t address) { return uint8_t(address >> 8); }

private:
    size_t cpu_piece(uint16_t address, uint8_t *out, size_t length, const NesBanks &banks, bool *prg_read);
    size_t ppu_piece(uint16_t address, uint8_t *out, size_t length, const NesBanks &banks, bool *chr_read);

    const NesBoard &board_;
    NesMapper mapper_;
    NesMemory prg_;
    NesMemory chr_;
    NesMemory prg_ram_;
    bool battery_;
    std::vector<uint8_t> nametables_;
};

} // namespace sim
