/*
 * Simulates the cartridge side of the NES command protocol for tests. TestCartridge labels the
 * reader with the firmware version and attaches the model; command() splits each exchange into
 * 512-byte blocks, and block() acts on each block's command byte. Writes go into the cpu and ppu
 * arrays and a log, and reads come from read_space(). Settings on the model can unplug the reader,
 * make polls silent or busy, shorten reads or set a cancel flag.
 */
#include "test_cartridge.h"

#include <algorithm>
#include <string>

namespace nes {

namespace {

constexpr size_t block_bytes = 512;
constexpr int poll_bytes = 1024;

// Little-endian 16-bit field: bytes 0x34 and 0x12 at at and at+1 give 0x1234.
int field16(const uint8_t *b, int at)
{
    return b[at] | (b[at + 1] << 8);
}

} // namespace

TestCartridge::TestCartridge(int version)
{
    reader.set_device_label("NES_PCB02_FW" + std::to_string(version));
    reader.set_block_key({1, 2, 3, 4, 5, 6, 7, 8});
    reader.attach(model);
}

// Each byte is one more than the last, plus seven more at every 256, wrapping mod 256; with seed
// 0, byte 256 is 7.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + (i >> 8) * 7 + i);
    return bytes;
}

bool Model::command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer)
{
    // The information command is left to the reader by returning false, but first its answer file
    // size can be set to the answer area plus info_block_bytes.
    const bool information = length >= block_bytes && blocks[1] == 0x0E && blocks[2] == 0x01;
    if (information && info_block_bytes >= 0)
        reader_->set_info_file_size(sim::Reader::answer_area_size + size_t(info_block_bytes));
    if (length < block_bytes || blocks[1] != 0x0E || information)
        return false; // the reader's own information command
    // Only whole 512-byte blocks are handled; a trailing partial block is skipped.
    for (size_t at = 0; at + block_bytes <= length; at += block_bytes)
        block(blocks + at, answer);
    if (unplug_after_command != 0 && blocks[2] == unplug_after_command)
        reader_->set_present(false);
    return true;
}

void Model::cpu_write(int address, int value)
{
    // Only 0x6000 to 0x7FFF is stored, and nothing at all while save RAM is not writable.
    if (address >= 0x6000 && address < 0x8000 && !save_ram_writable)
        return;
    if (address >= 0x6000 && address < 0x8000)
        cpu[size_t(address)] = uint8_t(value);
}

bool Model::block(const uint8_t *b, std::vector<uint8_t> &answer)
{
    // Block layout: command at byte 2, address at 4, length at 8, payload from 12.
    const int command = b[2];
    const int address = field16(b, 4);
    const int length = field16(b, 8);
    const uint8_t *data = b + 12;
    switch (command) {
    case 0x04:
    case 0x07:
        read_space(command == 0x07, address, answer.data(), size_t(length));
        return true;
    case 0x05:
        for (int i = 0; i < length; ++i) {
            writes.push_back({0x05, address + i, data[i]});
            cpu_write(address + i, data[i]);
        }
        return true;
    case 0x06:
        writes.push_back({0x06, address, data[0]});
        return true;
    case 0x08:
        writes.push_back({0x08, address, data[0]});
        ppu[size_t(address & 0x3FFF)] = data[0];
        return true;
    case 0x09:
    case 0x0A:
        for (int i = 0; i < length; ++i) {
            writes.push_back({command, address + i, data[i]});
            std::vector<uint8_t> &space = command == 0x09 ? cpu : ppu;
            // Addresses wrap by masking with the space size minus one.
            space[size_t((address + i) & int(space.size() - 1))] = data[i];
        }
        return true;
    case 0x0B:
        flash_configures.push_back({field16(b, 12), field16(b, 16), field16(b, 20), field16(b, 24)});
        return true;
    case 0x12:
        // A negative mirroring makes the reader send no answer.
        if (mirroring < 0)
            reader_->set_answer_mode(sim::AnswerMode::None);
        else
            answer[0] = uint8_t(mirroring);
        return true;
    case 0x13:
        // Byte 3 counts four-byte write-list entries (address low, address high, value), applied
        // before the read.
        for (int i = 0; i < b[3]; ++i) {
            const uint8_t *entry = data + 4 * i;
            writes.push_back({0x13, entry[0] | (entry[1] << 8), entry[2]});
            cpu_write(entry[0] | (entry[1] << 8), entry[2]);
        }
        read_space(address < 0x4000, address, answer.data(), size_t(length));
        return true;
    default:
        return true;
    }
}

size_t Model::read_space(bool ppu_space, int address, uint8_t *out, size_t length)
{
    // A 1024-byte read at 0 in PPU space or at 0xE000 in CPU space counts as a poll.
    const bool poll = length == size_t(poll_bytes) && address == (ppu_space ? 0 : 0xE000);
    if (poll) {
        std::atomic<int> &polls = ppu_space ? chr_polls : prg_polls;
        const int count = ++polls;
        if (cancel_flag_after_polls && count >= cancel_after)
            cancel_flag_after_polls->store(1);
        // Negative silent_polls silences every poll; with 2, polls 1 and 2 deliver nothing and
        // poll 3 answers.
        if (silent_polls < 0 || (silent_polls > 0 && count % (silent_polls + 1) != 0))
            return 0;
        int &busy = ppu_space ? chr_busy_polls : prg_busy_polls;
        // A positive busy count answers that many polls with zeros; a negative one answers every
        // poll with zeros.
        if (busy != 0) {
            if (busy > 0)
                --busy;
            std::fill_n(out, length, uint8_t(0));
            return length;
        }
    }
    const std::vector<uint8_t> &space = ppu_space ? ppu : cpu;
    const int short_at = ppu_space ? short_ppu_address : short_cpu_address;
    size_t delivered = length;
    // A short address inside the range stops delivery just before it.
    if (short_at >= address && short_at < address + int(length))
        delivered = size_t(short_at - address);
    for (size_t i = 0; i < delivered; ++i)
        out[i] = space[(size_t(address) + i) & (space.size() - 1)];
    return delivered;
}

size_t Model::bulk_read(uint64_t offset, uint8_t *out, size_t length)
{
    // Firmware 403 and later: offsets below 0x4000 serve PPU space, from 0x4000 CPU space.
    return read_space(offset < 0x4000, int(offset), out, length);
}

} // namespace nes
