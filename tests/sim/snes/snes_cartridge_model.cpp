/*
 * Plays the reader's SFC firmware. command splits a write into 512-byte blocks, and run decodes
 * each block by its command byte, checks its layout, carries it out on the cartridge and logs a
 * record; bulk_read serves DUMP.ROM straight off the cartridge bus. The failure knobs set counters
 * and a cut offset that run and bulk_read consume. Every public entry point takes mutex_, so knobs
 * and log queries see the state only between whole commands and reads.
 */
#include "tests/sim/snes/snes_cartridge_model.h"

#include "tests/sim/little_endian.h"
#include "tests/sim/sim_reader.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr uint8_t sfc_system = 0x0F;
constexpr size_t block_bytes = 512;
constexpr int last_field_byte = 509;  // bytes 510-511 hold the CRC
// From this version on, DUMP.ROM offsets are 24-bit bus addresses and command 0x04 no longer moves
// the latch.
constexpr uint32_t full_address_version = 320;
constexpr uint64_t latched_file_size = 0x800000;
constexpr uint64_t full_file_size = 0x1000000;

// Upper-case hex without leading zeros: 0x0A gives "0xA", as the violation texts show.
std::string hex(uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    return "0x" + text;
}

// Byte ranges [first, last] of a block that a command's layout uses.
std::vector<int> bytes(int first, int last)
{
    std::vector<int> used;
    for (int i = first; i <= last; ++i)
        used.push_back(i);
    return used;
}

} // namespace

SnesCartridgeModel::SnesCartridgeModel(SnesCartridge &cartridge, int version, std::string label_prefix)
    : cartridge_(cartridge), version_(version), label_prefix_(std::move(label_prefix))
{
}

std::string SnesCartridgeModel::label() const
{
    return label_prefix_ + std::to_string(version_);
}

void SnesCartridgeModel::attach(Reader &reader)
{
    Model::attach(reader);
    reader.set_device_label(label());
}

bool SnesCartridgeModel::command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer)
{
    // Only the first block's system byte is checked; a short or foreign write is declined
    // untouched.
    if (length < block_bytes || blocks[1] != sfc_system)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // A trailing partial block is ignored: 1100 bytes run two blocks and drop the last 76.
    for (size_t at = 0; at + block_bytes <= length; at += block_bytes)
        run(blocks + at, answer);
    return true;
}

void SnesCartridgeModel::violation(const std::string &text)
{
    violations_.push_back(text);
}

void SnesCartridgeModel::check_unused_bytes(const uint8_t *block, const std::vector<int> &used)
{
    // Bytes 0-2 are never checked, and only the first stray byte of a block is reported.
    for (int i = 3; i <= last_field_byte; ++i) {
        if (block[i] != 0 && std::find(used.begin(), used.end(), i) == used.end()) {
            violation("command " + hex(block[2]) + ": byte " + std::to_string(i) + " is " +
                      hex(block[i]));
            return;
        }
    }
}

bool SnesCartridgeModel::length_in_range(const SfcCommandRecord &record, uint32_t max)
{
    // A zero or over-long length is reported, and the caller then skips the command.
    if (record.length >= 1 && record.length <= max)
        return true;
    violation("command " + hex(record.command) + ": length " + std::to_string(record.length));
    return false;
}

void SnesCartridgeModel::run(const uint8_t *block, std::vector<uint8_t> &answer)
{
    SfcCommandRecord record;
    record.command = block[2];
    switch (record.command) {
    case 0x01:  // information: the block at 8192 is the reader's
        check_unused_bytes(block, {});
        break;
    case 0x02:  // bus read: 3-5 address, 6-7 length
        record.address = le24(block + 3);
        record.length = le16(block + 6);
        check_unused_bytes(block, bytes(3, 7));
        if (length_in_range(record, 2048)) {
            // The answer only grows, so bytes past a shorter read's length stay from earlier
            // answers.
            if (answer.size() < record.length)
                answer.resize(record.length);
            cartridge_.read_block(record.address, answer.data(), record.length);
        }
        break;
    case 0x03:  // register write: 3-5 address, 6 zero, 7 value
        record.address = le24(block + 3);
        record.value = block[7];
        check_unused_bytes(block, {3, 4, 5, 7});
        if (!ignore_writes_)
            cartridge_.write(record.address, record.value);
        break;
    case 0x04:  // bulk bank: 3 bit 23 of the bus address
        record.address = block[3];
        check_unused_bytes(block, {3});
        // Values above 1 are reported, but their low bit still sets the latch: 3 latches 1.
        if (block[3] > 1)
            violation("command 0x4: bit 23 byte is " + hex(block[3]));
        if (uint32_t(version_) < full_address_version)
            bank_latch_ = block[3] & 1;
        break;
    case 0x09:  // save-RAM read: 4-6 address, 8-9 length
        record.address = le24(block + 4);
        record.length = le16(block + 8);
        check_unused_bytes(block, {4, 5, 6, 8, 9});
        if (length_in_range(record, 2048)) {
            if (answer.size() < record.length)
                answer.resize(record.length);
            cartridge_.read_block(record.address, answer.data(), record.length);
        }
        break;
    case 0x0A:  // save-RAM write: 4-6 address, 8-9 length, data from 12
        record.address = le24(block + 4);
        record.length = le16(block + 8);
        {
            std::vector<int> used{4, 5, 6, 8, 9};
            for (int i = 12; i <= last_field_byte; ++i)
                used.push_back(i);
            check_unused_bytes(block, used);
        }
        // 498 is the room from byte 12 to last_field_byte 509; the bytes go to consecutive
        // addresses, wrapping at 24 bits.
        if (length_in_range(record, 498) && !ignore_writes_) {
            for (uint32_t i = 0; i < record.length; ++i)
                cartridge_.write((record.address + i) & 0xFFFFFF, block[12 + i]);
        }
        // Every 0x0A block counts, even one refused for its length or ignored; -1 never reaches
        // zero.
        if (save_writes_left_ > 0 && --save_writes_left_ == 0)
            reader_->set_present(false);
        break;
    default:
        violation("unknown command " + hex(record.command));
        break;
    }
    // Every block, even an unknown command, leaves one record.
    commands_.push_back(record);
}

size_t SnesCartridgeModel::bulk_read(uint64_t offset, uint8_t *out, size_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero unplugs now; the counter stays at zero, so every later read fails too, and -1 is never
    // decremented.
    if (bulk_reads_left_ == 0) {
        reader_->set_present(false);
        return 0;
    }
    if (bulk_reads_left_ > 0)
        --bulk_reads_left_;

    const bool latched = uint32_t(version_) < full_address_version;
    const uint64_t file_size = latched ? latched_file_size : full_file_size;
    if (offset >= file_size)
        return 0;
    uint64_t end = std::min<uint64_t>(offset + length, file_size);
    // A cut at 0x1800 makes a read of 0x1000 bytes at 0x1000 deliver 0x800; a cut exactly at the
    // offset delivers none.
    if (cut_at_ >= offset && cut_at_ < end)
        end = cut_at_;
    // Below 320 offsets stay under 8 MiB and the latch fills bit 23: latch 1 and offset 0x10000
    // read bus 0x810000.
    const uint32_t high = latched ? uint32_t(bank_latch_) << 23 : 0;
    cartridge_.read_block(high | uint32_t(offset), out, size_t(end - offset));
    return size_t(end - offset);
}

void SnesCartridgeModel::unplug_after_bulk_reads(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bulk_reads_left_ = count;
}

void SnesCartridgeModel::unplug_after_save_writes(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    save_writes_left_ = count;
}

void SnesCartridgeModel::cut_bulk_read_at(uint64_t file_offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cut_at_ = file_offset;
}

void SnesCartridgeModel::ignore_writes(bool ignore)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ignore_writes_ = ignore;
}

std::vector<SfcCommandRecord> SnesCartridgeModel::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> SnesCartridgeModel::violations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

int SnesCartridgeModel::bank_latch() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bank_latch_;
}

void SnesCartridgeModel::clear_log()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Knobs and the bank latch keep their values.
    commands_.clear();
    violations_.clear();
}

} // namespace sim
