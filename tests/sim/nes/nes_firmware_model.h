#pragma once
// The reader's NES/FC firmware with an NES cartridge in its slot, behind the simulated reader: it
// carries out the NES command blocks (system byte 0x0E) on the cartridge's CPU and PPU buses and,
// from firmware 403 on, serves DUMP.ROM.
//
//   sim::Reader reader;
//   reader.set_device_label("NES_PCB02_FW403");     // or ..._FW402: the firmware version
//   reader.set_block_key({...});                     // below 403: the bulk-block cipher key
//   sim::NesCartridge cart(sim::nes_board(sim::NesBoardType::Mmc3), contents);
//   sim::NesFirmwareModel firmware(cart);
//   reader.attach(firmware);
//   ... run the client ...
//   QVERIFY(firmware.refused().empty());             // it never sent a malformed block
//
// The version is read from the information block's label ("NES_PCB02_FW" and digits) whenever it
// matters, so a test may change it between runs; any other label counts as version 0. The
// information command itself is the reader's.
//
// Commands (answers at offset 0 of T-DRIVER.DMP):
//   0x04 / 0x07  read 1..2048 bytes of CPU / PPU space
//   0x05         CPU writes of the 1..498 data bytes to address, address+1, ...
//   0x06 / 0x08  one CPU / PPU write
//   0x09 / 0x0A  per data byte the flash program sequence AA->unlock1, 55->unlock2, A0->unlock1,
//                byte->address, in CPU space with the CPU unlock addresses / in PPU space with the
//                PPU ones; below 403 block bytes 12..19 are deciphered first (Blowfish, the key at
//                bytes 512..519 of the information block)
//   0x0B         the unlock addresses: cpu_unlock1, cpu_unlock2, ppu_unlock1, ppu_unlock2 (all 0
//                until configured: no flash chip answers its unlock there)
//   0x12         mirroring: 0x0A vertical, 0x0B horizontal, 0x0C one-screen
//   0x13         0..124 CPU writes from the list, then the read at the address: below 0x4000 PPU
//                space, else CPU space (address 0 with length 1 is the write-only form; its one
//                answer byte is read like any other)
// A block whose command, length, entry count or unused bytes are wrong is refused: nothing happens,
// no answer, and it is listed by refused().
//
// DUMP.ROM (403 on; below 403 it delivers nothing): the file is the 64 KiB address space, offsets
// below 0x4000 PPU space, from 0x4000 CPU space. Reads are served a bank at a time.
//
// Knobs of the firmware (the reader has the others: set_read_limit for every read,
// unplug_after_exchanges, set_exchange_cost; the flash chips have set_erase_polls):
//   short_read(k, n)    the k-th cartridge read from now (0 first; DUMP.ROM reads and answered
//                       0x04/0x07/0x13 reads, not the write-only 0x13) delivers only n bytes
//   fail_mirroring()    0x12 leaves no readable answer (its read delivers nothing)
//   drop_bulk_block(k)  the k-th 0x05/0x09/0x0A block from now (0 first) is ignored
// Flash erase timing: cart.prg().set_erase_polls(n) / cart.chr()...; NesMemory::never never ends.
//
// Thread-safe: the client runs on a worker thread while the test thread reads the records.
// Look at the cartridge only while the client is not running.

#include "tests/sim/nes/nes_blowfish.h"
#include "tests/sim/nes/nes_cartridge.h"
#include "tests/sim/nes/nes_command_check.h"
#include "tests/sim/sim_model.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One command block as the firmware saw it.
struct NesCommandRecord {
    NesCommandFields fields;
    std::string refusal;  // why it was refused; empty when carried out
    bool dropped = false; // a bulk block the drop knob swallowed
};

class NesFirmwareModel : public Model {
public:
    static constexpr int bulk_read_version = 403;

    explicit NesFirmwareModel(NesCartridge &cartridge);

    bool command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer) override;
    size_t bulk_read(uint64_t offset, uint8_t *out, size_t length) override;

    int version() const;
    std::array<uint16_t, 4> flash_unlock() const;

    // --- failure knobs
    void short_read(int index, size_t delivered);
    void fail_mirroring(bool fail = true);
    void drop_bulk_block(int index);

    // --- what the client did
    std::vector<NesCommandRecord> commands() const;
    std::vector<NesCommandRecord> refused() const;
    size_t bulk_reads() const;  // DUMP.ROM reads
    void clear_log();

private:
    void run(const uint8_t *block, int version, std::vector<uint8_t> &answer);
    void decipher(uint8_t *group);
    void read_answer(bool ppu, uint16_t address, uint16_t length, bool counted, std::vector<uint8_t> &answer);
    bool take_bulk_block();
    size_t take_read(size_t length);
    void program(bool ppu, uint16_t address, uint8_t value);
    void serve(uint64_t offset, uint8_t *out, size_t length);

    NesCartridge &cartridge_;

    mutable std::mutex mutex_;
    std::array<uint16_t, 4> unlock_{};
    std::unique_ptr<NesBlowfish> cipher_;
    int reads_ = 0;             // cartridge reads since short_read
    int short_index_ = -1;
    size_t short_length_ = 0;
    bool fail_mirroring_ = false;
    int bulk_blocks_ = 0;       // bulk blocks since drop_bulk_block
    int drop_index_ = -1;
    size_t bulk_reads_ = 0;
    std::vector<NesCommandRecord> commands_;
};

} // namespace sim
