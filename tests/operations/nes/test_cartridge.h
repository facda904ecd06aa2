#pragma once
// A small NES/FC cartridge behind the simulated reader, for the worker and script-host tests:
// CPU space and PPU space as plain memories, the reader's NES commands, an erase that takes a
// number of polls, and knobs for short reads and lost answers.
//
//   nes::TestCartridge cartridge(403); // reader with the "NES_PCB02_FW<version>" label, model attached
//   cartridge.model.cpu[0x8000] = ...; // what reads find
//   ... run the client ...
//   cartridge.model.writes             // every single write, list entry and bulk byte, in order

#include "tests/sim/sim_model.h"
#include "tests/sim/sim_reader.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace nes {

struct Write {
    int command; // 0x05 (also the bytes of bulk CPU writes), 0x06, 0x08, 0x09, 0x0A, 0x13 (list entries)
    int address;
    int value;
    bool operator==(const Write &o) const
    {
        return command == o.command && address == o.address && value == o.value;
    }
};

class Model : public sim::Model {
public:
    std::vector<uint8_t> cpu = std::vector<uint8_t>(0x10000, 0); // 0x8000-: PRG, 0x6000-0x7FFF: save RAM
    std::vector<uint8_t> ppu = std::vector<uint8_t>(0x4000, 0);  // 0x0000-0x1FFF: CHR

    int mirroring = 0x0A;          // answer byte of 0x12; -1: the answer cannot be read
    bool save_ram_writable = true; // false: CPU writes to 0x6000-0x7FFF are lost
    // Erase polls (1024-byte reads at CPU 0xE000 or PPU 0) that still find the chip busy (reading
    // 0x00); -1: the erase never ends. 0: erased from the start (the memory as it is).
    int prg_busy_polls = 0;
    int chr_busy_polls = 0;
    // A read whose range covers this CPU or PPU address delivers only the bytes before it
    // (DUMP.ROM reads, firmware 403 and later). -1: no short reads.
    int short_cpu_address = -1;
    int short_ppu_address = -1;
    // Polls of each chip answer with nothing at all in runs of this many, each run followed by one
    // answered poll; -1: every poll (the reader is gone), 0: none.
    int silent_polls = 0;
    // After this many polls, the flag is set (as the Cancel button would); null: never.
    std::atomic<int> *cancel_flag_after_polls = nullptr;
    int cancel_after = 0;
    // The device is unplugged right after the first command block of this kind; 0: never.
    int unplug_after_command = 0;
    // The information command leaves only this many bytes of the information block readable (the
    // reader's T-DRIVER.DMP is cut behind them); -1: the whole block.
    int info_block_bytes = -1;

    std::vector<Write> writes;
    std::vector<std::vector<int>> flash_configures;
    std::atomic<int> prg_polls{0};
    std::atomic<int> chr_polls{0};

    bool command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer) override;
    size_t bulk_read(uint64_t offset, uint8_t *out, size_t length) override;

private:
    bool block(const uint8_t *b, std::vector<uint8_t> &answer);
    size_t read_space(bool ppu_space, int address, uint8_t *out, size_t length);
    void cpu_write(int address, int value);
};

// The cartridge in the simulated reader: the reader, with the device's NES label, and the model.
struct TestCartridge {
    explicit TestCartridge(int version = 403);
    sim::Reader reader;
    Model model;
};

// Bytes that differ from address to address and from bank to bank.
std::vector<uint8_t> pattern(size_t size, uint8_t seed);

} // namespace nes
