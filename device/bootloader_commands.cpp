#include "device/bootloader_commands.h"

#include "device/boot_marker.h"
#include "device/command_block_builder.h"
#include "device/device_open.h"
#include "device/device_state.h"
#include "device/file_channel.h"
#include "device/hid_transport.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int file_write_piece = 256; // data bytes per 0xE4 block
constexpr int hid_write_piece = 56;   // data bytes per 0x19 report
constexpr int hid32_piece = 32;       // data bytes per 0x81 report

// File-channel commands.
constexpr uchar cmd_file_erase = 0xE0;
constexpr uchar cmd_file_page_crc = 0xE2;
constexpr uchar cmd_file_write = 0xE4;
constexpr uchar cmd_file_0a = 0x0A;
constexpr uchar cmd_file_boot_first = 0x07;
constexpr uchar cmd_file_boot_second = 0xFF;

// Block fields: the erase, page-CRC and write blocks carry a 32-bit address, the write block also a
// 16-bit length; the boot-mode blocks carry the mode in two bytes.
constexpr int file_address_at = CommandBlock::params_offset;
constexpr int file_length_at = file_address_at + 4;
constexpr int boot_mode_at = CommandBlock::params_offset;

// HID report commands (byte 0).
constexpr uchar cmd_hid_page_crc = 0x16;
constexpr uchar cmd_hid_erase = 0x17;
constexpr uchar cmd_hid_write = 0x19;
constexpr uchar cmd_hid_write32 = 0x81;
constexpr uchar cmd_hid_boot_mode = 0x14;

unsigned get_le32(const uchar *at)
{
    return unsigned(at[0]) | unsigned(at[1]) << 8 | unsigned(at[2]) << 16 | unsigned(at[3]) << 24;
}

// One report that the bootloader answers; the answer is read into a cleared buffer, so a transfer
// that fails leaves zeros.
void hid_exchange(const uchar *report, uchar *answer)
{
    std::memset(answer, 0, hid_report_size);
    hid_write_report(0, report, hid_report_size, device_report_timeout_ms);
    hid_read_report(0, answer, hid_report_size, device_report_timeout_ms);
}

// A report carrying a command and a 24-bit address, everything else zero.
void hid_address_report(uchar *report, uchar command, unsigned address)
{
    std::memset(report, 0, hid_report_size);
    report[0] = command;
    put_field24(report + 1, int(address));
}

// The commands pass the writer's byte count on, where CommandBlockBuilder::send() keeps only whether
// everything went.
int write_blocks(uchar *blocks, int count)
{
    return write_command_file(blocks, count * CommandBlock::size);
}

// A cleared bootloader block for one command.
struct Block : CommandBlockBuilder {
    explicit Block(uchar command) : CommandBlockBuilder(system_device, command) {}
    int write() { return write_blocks(bytes, 1); }
};

// A single command block whose only parameter is a 32-bit address.
int file_address_command(uchar command, unsigned address)
{
    Block block(command);
    block.put32(file_address_at, address);
    return block.write();
}

int pieces_of(int count, int piece)
{
    return (count + piece - 1) / piece;
}

int hid_write_block(unsigned address, const uchar *data, int count)
{
    uchar report[hid_report_size] = {};
    uchar answer[hid_report_size];
    for (int done = 0; done < count; done += hid_write_piece) {
        const int length = qMin(hid_write_piece, count - done);
        report[0] = cmd_hid_write;
        put_field24(report + 1, int(address));
        put_field16(report + 4, length);
        std::memcpy(report + 6, data + done, size_t(length));
        hid_exchange(report, answer);
        address += unsigned(length);
    }
    return 1;
}

int file_write_block(unsigned address, const uchar *data, int count)
{
    const int blocks = pieces_of(count, file_write_piece);
    std::unique_ptr<uchar[]> buffer(new (std::nothrow) uchar[size_t(blocks) * CommandBlock::size]);
    if (!buffer)
        return 0;
    for (int i = 0; i < blocks; ++i) {
        uchar *block = buffer.get() + size_t(i) * CommandBlock::size;
        const int done = i * file_write_piece;
        const int length = qMin(file_write_piece, count - done);
        start_command_block(block, CommandBlock::system_device, cmd_file_write);
        put_field32(block + file_address_at, address);
        put_field16(block + file_length_at, length);
        std::memcpy(block + CommandBlock::data_offset, data + done, size_t(length));
        address += unsigned(length);
    }
    return write_blocks(buffer.get(), blocks);
}

} // namespace

int boot_erase_page(unsigned address)
{
    if (!use_hid)
        return file_address_command(cmd_file_erase, address);
    uchar report[hid_report_size];
    uchar answer[hid_report_size];
    hid_address_report(report, cmd_hid_erase, address);
    hid_exchange(report, answer);
    return 1;
}

unsigned int boot_read_page_crc(unsigned address)
{
    if (use_hid) {
        uchar report[hid_report_size];
        uchar answer[hid_report_size];
        hid_address_report(report, cmd_hid_page_crc, address);
        hid_exchange(report, answer);
        return get_le32(answer);
    }
    file_address_command(cmd_file_page_crc, address);
    uchar crc[2];
    if (read_driver_file(0, crc, 2) != 2)
        return 0;
    return unsigned(crc[0]) | unsigned(crc[1]) << 8;
}

int boot_write_block(unsigned address, const uchar *data, int count)
{
    if (!data || count <= 0)
        return 0;
    return use_hid ? hid_write_block(address, data, count) : file_write_block(address, data, count);
}

int boot_write_block_hid32(unsigned address, const uchar *data, int count)
{
    if (!data)
        return 1;
    uchar report[hid_report_size] = {};
    uchar answer[hid_report_size];
    for (int done = 0; done + hid32_piece <= count; done += hid32_piece) {
        report[0] = cmd_hid_write32;
        put_field24(report + 1, int(address));
        put_field16(report + 4, hid32_piece);
        std::memcpy(report + 32, data + done, hid32_piece);
        hid_exchange(report, answer);
        address += hid32_piece;
    }
    return 1;
}

int send_device_command_0a()
{
    return Block(cmd_file_0a).write();
}

int set_boot_mode(int enter)
{
    const bool entering = uchar(enter) != 0;
    if (use_hid) {
        uchar report[hid_report_size] = {};
        report[0] = cmd_hid_boot_mode;
        if (entering)
            std::memcpy(report + 4, boot_marker, boot_marker_size);
        hid_write_report(0, report, hid_report_size, device_report_timeout_ms);
        return 1;
    }
    Block block(cmd_file_boot_first);
    block.bytes[boot_mode_at] = block.bytes[boot_mode_at + 1] = entering ? 1 : 0;
    block.write();
    // The writer framed the block in place; change the command and send it again.
    put_command(block.bytes, CommandBlock::system_device, cmd_file_boot_second);
    return block.write();
}
