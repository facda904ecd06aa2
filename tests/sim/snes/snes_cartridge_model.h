#pragma once
// The reader's SFC firmware with a SNES cartridge in its slot, behind the simulated reader: it
// decodes the SFC command blocks (system byte 0x0F), drives the cartridge bus for them, and serves
// DUMP.ROM as a window onto the bus.
//
// DUMP.ROM: from firmware version 320 on, the file offset is the 24-bit bus address. Below 320 the
// file covers 8 MiB and bus address bit 23 comes from a latch that command 0x04 sets (its power-on
// value is 1, so a dump that forgets the latch reads the upper half of the bus).

#include "tests/sim/sim_model.h"
#include "tests/sim/snes/snes_cartridge.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One SFC command as the firmware understood it.
struct SfcCommandRecord {
    uint8_t command = 0;
    uint32_t address = 0;  // bus address (0x04: the bit-23 byte)
    uint32_t length = 0;   // 0x02, 0x09, 0x0A
    uint8_t value = 0;     // 0x03
};

class SnesCartridgeModel : public Model {
public:
    // `label_prefix` is one of the SFC firmware labels ("SFC_L072_FW", "SFC_PCB02_FW",
    // "GEN_PCB02_FW"); the device label is that prefix followed by `version` in decimal.
    SnesCartridgeModel(SnesCartridge &cartridge, int version,
                       std::string label_prefix = "SFC_PCB02_FW");

    void attach(Reader &reader) override;
    bool command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer) override;
    size_t bulk_read(uint64_t offset, uint8_t *out, size_t length) override;

    std::string label() const;
    int version() const { return version_; }

    // --- failure knobs
    // The reader is unplugged when the client asks for bulk read number `count` + 1 (counting from the
    // knob's setting); that read and everything after it fails.
    void unplug_after_bulk_reads(int count);
    // The reader is unplugged right after it has taken save-RAM write block number `count` (1 or more,
    // counting from the knob's setting): the next block's write fails, and everything after it.
    void unplug_after_save_writes(int count);
    // A bulk read that covers this file offset delivers only the bytes before it.
    void cut_bulk_read_at(uint64_t file_offset);
    // Register and save-RAM writes are taken but change nothing.
    void ignore_writes(bool ignore);

    // --- what the client did
    std::vector<SfcCommandRecord> commands() const;
    // Blocks that broke the command tables: unknown commands, lengths out of range, non-zero bytes
    // where the layout has none.
    std::vector<std::string> violations() const;
    int bank_latch() const;
    void clear_log();

private:
    void run(const uint8_t *block, std::vector<uint8_t> &answer);
    void check_unused_bytes(const uint8_t *block, const std::vector<int> &used);
    bool length_in_range(const SfcCommandRecord &record, uint32_t max);
    void violation(const std::string &text);

    SnesCartridge &cartridge_;
    const int version_;
    const std::string label_prefix_;

    mutable std::mutex mutex_;
    int bank_latch_ = 1;
    int bulk_reads_left_ = -1;  // -1: never unplug
    int save_writes_left_ = -1; // -1: never unplug
    uint64_t cut_at_ = UINT64_MAX;
    bool ignore_writes_ = false;
    std::vector<SfcCommandRecord> commands_;
    std::vector<std::string> violations_;
};

} // namespace sim
