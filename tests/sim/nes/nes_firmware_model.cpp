/*
 * Simulates the reader's NES firmware acting on a cartridge. command accepts a write of 512-byte
 * NES-system blocks. It reads the firmware version before taking the model's lock, then runs each
 * block in turn under that lock. run copies the block, deciphers bulk flash data on older
 * firmware, checks it, logs a record, and only for accepted, undropped blocks drives the cartridge
 * buses or fills the answer. bulk_read serves DUMP.ROM from the same address space, and the knobs
 * set counters that take_read and take_bulk_block consult per read or per bulk block.
 */
#include "tests/sim/nes/nes_firmware_model.h"

#include "tests/sim/little_endian.h"
#include "tests/sim/sim_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace sim {

namespace {

constexpr uint8_t nes_system = 0x0E;
constexpr size_t block_bytes = 512;
constexpr size_t payload = 12;
constexpr uint64_t dump_file_size = 0x10000;
constexpr uint16_t cpu_space = 0x4000;  // DUMP.ROM and 0x13: below it PPU space, from it CPU space
const char nes_label[] = "NES_PCB02_FW";
// Offset of the 8 key bytes in the information block.
constexpr size_t key_field = 512;

// Any mirroring other than vertical or horizontal answers 0x0C.
uint8_t mirroring_answer(NesMirroring mirroring)
{
    switch (mirroring) {
    case NesMirroring::Vertical:
        return 0x0A;
    case NesMirroring::Horizontal:
        return 0x0B;
    default:
        return 0x0C;
    }
}

} // namespace

NesFirmwareModel::NesFirmwareModel(NesCartridge &cartridge) : cartridge_(cartridge) {}

// Takes no lock of the model's own: the reader's lock comes first wherever both are held.
int NesFirmwareModel::version() const
{
    // Without a reader the version is 0, which is below bulk_read_version: bulk reads deliver
    // nothing and 0x09/0x0A data is deciphered.
    if (!reader_)
        return 0;
    std::vector<uint8_t> label = reader_->info_block();
    // Padding to 32 bytes with a forced final 0 keeps atoi inside the buffer. "NES_PCB02_FW403"
    // gives 403, and no digits after the prefix gives 0.
    label.resize(32);
    label.back() = 0;
    const size_t prefix = sizeof nes_label - 1;
    if (std::memcmp(label.data(), nes_label, prefix) != 0)
        return 0;
    return std::atoi(reinterpret_cast<const char *>(label.data() + prefix));
}

bool NesFirmwareModel::command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer)
{
    // The information command (0x01) is the reader's own.
    if (length < block_bytes || blocks[1] != nes_system || blocks[2] == 0x01)
        return false;
    // version() calls into the reader, so it must run before mutex_ is taken.
    const int firmware = version();
    std::lock_guard<std::mutex> lock(mutex_);
    // All blocks share one answer buffer, so a later reading block overwrites earlier answer
    // bytes.
    for (size_t at = 0; at + block_bytes <= length; at += block_bytes)
        run(blocks + at, firmware, answer);
    return true;
}

void NesFirmwareModel::run(const uint8_t *sent, int version, std::vector<uint8_t> &answer)
{
    // Works on a copy, so deciphering leaves the caller's bytes untouched.
    uint8_t block[block_bytes];
    std::memcpy(block, sent, block_bytes);
    NesCommandRecord record;
    record.fields = nes_command_fields(block);
    const NesCommandFields &f = record.fields;
    const bool flash_bulk = f.command == 0x09 || f.command == 0x0A;
    // Deciphering comes before the check, so nes_command_fault sees the deciphered data bytes.
    if (flash_bulk && version < bulk_read_version)
        decipher(block + payload);
    record.refusal = nes_command_fault(block);
    // Only accepted bulk blocks advance the drop counter, so refused blocks do not shift
    // drop_bulk_block's index.
    if (record.refusal.empty() && (flash_bulk || f.command == 0x05))
        record.dropped = !take_bulk_block();
    // Every block is logged, refused and dropped ones included.
    commands_.push_back(record);
    if (!record.refusal.empty() || record.dropped)
        return;

    const uint8_t *data = block + payload;
    switch (f.command) {
    case 0x04:
    case 0x07:
        read_answer(f.command == 0x07, f.address, f.length, true, answer);
        break;
    case 0x05:
        // The uint16_t cast wraps the address: 0xFFFF + 1 writes to 0x0000.
        for (size_t i = 0; i < f.length; ++i)
            cartridge_.cpu_write(uint16_t(f.address + i), data[i]);
        break;
    case 0x06:
        cartridge_.cpu_write(f.address, data[0]);
        break;
    case 0x08:
        cartridge_.ppu_write(f.address, data[0]);
        break;
    case 0x09:
    case 0x0A:
        for (size_t i = 0; i < f.length; ++i)
            program(f.command == 0x0A, uint16_t(f.address + i), data[i]);
        break;
    case 0x0B:
        for (size_t i = 0; i < unlock_.size(); ++i)
            unlock_[i] = le16(data + 4 * i);
        break;
    case 0x12:
        // Leaves the answer untouched and tells the reader that nothing is readable.
        if (fail_mirroring_)
            reader_->limit_answer_read(0);
        else
            answer[0] = mirroring_answer(cartridge_.mirroring());
        break;
    case 0x13:
        for (size_t i = 0; i < f.entries; ++i)
            cartridge_.cpu_write(le16(data + 4 * i), data[4 * i + 2]);
        // Addresses below 0x4000 read PPU space. The write-only form (address 0, length 1) still
        // reads its byte but does not count toward short_read.
        read_answer(f.address < cpu_space, f.address, f.length, !(f.address == 0 && f.length == 1), answer);
        break;
    default:
        break;
    }
}

void NesFirmwareModel::decipher(uint8_t *group)
{
    std::array<uint8_t, 8> key{};
    if (reader_) {
        const std::vector<uint8_t> info = reader_->info_block();
        std::copy_n(info.begin() + long(key_field), key.size(), key.begin());
    }
    if (!cipher_ || cipher_->key() != key)
        cipher_ = std::make_unique<NesBlowfish>(key);
    cipher_->decipher(group);
}

void NesFirmwareModel::read_answer(bool ppu, uint16_t address, uint16_t length, bool counted,
                                   std::vector<uint8_t> &answer)
{
    // The answer only grows, so bytes past `length` keep whatever an earlier answer left.
    if (answer.size() < length)
        answer.resize(length);
    if (ppu)
        cartridge_.ppu_read(address, answer.data(), length);
    else
        cartridge_.cpu_read(address, answer.data(), length);
    if (!counted)
        return;
    // Every counted read takes a turn, and a shortened one tells the reader how many bytes it may
    // read.
    const size_t delivered = take_read(length);
    if (delivered < length)
        reader_->limit_answer_read(delivered);
}

void NesFirmwareModel::program(bool ppu, uint16_t address, uint8_t value)
{
    // The CPU uses unlock_[0] and unlock_[1], the PPU unlock_[2] and unlock_[3], in the order 0x0B
    // stores them.
    const uint16_t unlock1 = unlock_[ppu ? 2 : 0], unlock2 = unlock_[ppu ? 3 : 1];
    const std::pair<uint16_t, uint8_t> sequence[] = {
        {unlock1, 0xAA}, {unlock2, 0x55}, {unlock1, 0xA0}, {address, value}};
    for (const auto &write : sequence) {
        if (ppu)
            cartridge_.ppu_write(write.first, write.second);
        else
            cartridge_.cpu_write(write.first, write.second);
    }
}

bool NesFirmwareModel::take_bulk_block()
{
    // The post-increment makes the drop_index_-th block since drop_bulk_block (0 first) return
    // false. The default -1 matches no count from 0 upward.
    return bulk_blocks_++ != drop_index_;
}

size_t NesFirmwareModel::take_read(size_t length)
{
    // After short_read(1, 100), two 2048-byte reads deliver 2048 and then 100; later reads deliver
    // in full again.
    return reads_++ == short_index_ ? std::min(length, short_length_) : length;
}

size_t NesFirmwareModel::bulk_read(uint64_t offset, uint8_t *out, size_t length)
{
    const int firmware = version();
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted even when the firmware is too old or the offset lies past the file.
    ++bulk_reads_;
    if (firmware < bulk_read_version || offset >= dump_file_size)
        return 0;
    // Clamped to the 64 KiB file and then possibly shortened by the knob: offset 0xFF00 with
    // length 0x1000 gives 0x100.
    const size_t n = take_read(size_t(std::min<uint64_t>(length, dump_file_size - offset)));
    serve(offset, out, n);
    return n;
}

void NesFirmwareModel::serve(uint64_t offset, uint8_t *out, size_t length)
{
    if (offset < cpu_space) {
        // Splits at 0x4000: offset 0x3F00 with length 0x200 reads 0x100 bytes of PPU space, then
        // 0x100 bytes of CPU space from 0x4000.
        const size_t n = std::min<size_t>(length, size_t(cpu_space - offset));
        cartridge_.ppu_read(uint16_t(offset), out, n);
        out += n;
        length -= n;
        offset += n;
    }
    if (length > 0)
        cartridge_.cpu_read(uint16_t(offset), out, length);
}

std::array<uint16_t, 4> NesFirmwareModel::flash_unlock() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unlock_;
}

void NesFirmwareModel::short_read(int index, size_t delivered)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Resetting the counter makes the index count from this call.
    reads_ = 0;
    short_index_ = index;
    short_length_ = delivered;
}

void NesFirmwareModel::fail_mirroring(bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_mirroring_ = fail;
}

void NesFirmwareModel::drop_bulk_block(int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Resetting the counter makes the index count from this call.
    bulk_blocks_ = 0;
    drop_index_ = index;
}

std::vector<NesCommandRecord> NesFirmwareModel::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<NesCommandRecord> NesFirmwareModel::refused() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<NesCommandRecord> list;
    std::copy_if(commands_.begin(), commands_.end(), std::back_inserter(list),
                 [](const NesCommandRecord &r) { return !r.refusal.empty(); });
    return list;
}

size_t NesFirmwareModel::bulk_reads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bulk_reads_;
}

void NesFirmwareModel::clear_log()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The knob counters and settings stay as they are.
    commands_.clear();
    bulk_reads_ = 0;
}

} // namespace sim
