#include "device/sfc_command_set.h"

#include "device/answer_pieces.h"
#include "device/command_block_builder.h"
#include "device/device_info_block.h"
#include "device/device_state.h"
#include "device/file_channel.h"
#include "device/label_text.h"

#include <cstring>

namespace {

constexpr uchar cmd_information = 0x01;
constexpr uchar cmd_bus_read = 0x02;
constexpr uchar cmd_bus_write = 0x03;
constexpr uchar cmd_bulk_bank = 0x04;
constexpr uchar cmd_sram_read = 0x09;
constexpr uchar cmd_sram_write = 0x0A;

// From this version on DUMP.ROM takes the whole 24-bit address; below it, bit 23 is latched by 0x04.
constexpr unsigned bulk_full_address_version = 320;

// A cleared SFC block for one command.
struct Block : CommandBlockBuilder {
    explicit Block(uchar command) : CommandBlockBuilder(system_sfc, command) {}
};

// Where a command carries its 24-bit address and its 16-bit length.
struct CommandLayout {
    uchar command;
    int address_at;
    int length_at;
};

constexpr CommandLayout bus_read_layout{cmd_bus_read, 3, 6};
constexpr CommandLayout sram_read_layout{cmd_sram_read, 4, 8};
constexpr CommandLayout sram_write_layout{cmd_sram_write, 4, 8};
// A bus write has the bus read's address field and one value byte where the read has its length.
constexpr int bus_write_value_at = 7;
// The 0x04 latch carries bit 23 of the bus address in its first parameter byte.
constexpr int bulk_bank_bit_at = CommandBlock::params_offset;

void put_address_and_length(Block &block, const CommandLayout &layout, int address, int length)
{
    block.put24(layout.address_at, address);
    block.put16(layout.length_at, length);
}

// One command and one answer per piece of at most 2 KiB; stops at the first piece that fails.
int read_in_pieces(const CommandLayout &layout, int address, uchar *buffer, int length)
{
    return read_answers_in_pieces(buffer, length, [&](int done, int piece) {
        Block block(layout.command);
        put_address_and_length(block, layout, address + done, piece);
        return block.send();
    });
}

bool whole_kilobytes(int value)
{
    return (value & 0x3FF) == 0;
}

} // namespace

std::optional<int> sfc_firmware_version_of_label(const uchar *label, int size)
{
    static const char *const prefixes[] = {"SFC_L072_FW", "SFC_PCB02_FW", "GEN_PCB02_FW"};
    for (const char *prefix : prefixes) {
        if (const std::optional<int> version = firmware_number_after(label, size, prefix))
            return version;
    }
    return std::nullopt;
}

bool sfc_read_device_info()
{
    sfc_firmware_version = 0;
    if (!Block(cmd_information).send())
        return false;
    uchar info[DeviceInfoBlock::size] = {};
    // A cut block may hold a cut label: "SFC_PCB02_FW4" would pass for an old firmware.
    if (read_driver_file(DeviceInfoBlock::file_offset, info, DeviceInfoBlock::size) != DeviceInfoBlock::size)
        return false;
    const std::optional<int> version =
        sfc_firmware_version_of_label(info + DeviceInfoBlock::label_offset, DeviceInfoBlock::label_size);
    if (!version)
        return false;
    sfc_firmware_version = *version;
    return true;
}

int sfc_read(int address, uchar *buffer, int length)
{
    if (length <= 0)
        return 0;
    if (!whole_kilobytes(address) || !whole_kilobytes(length))
        return read_in_pieces(bus_read_layout, address, buffer, length);

    if (static_cast<unsigned>(sfc_firmware_version) < bulk_full_address_version) {
        Block bank(cmd_bulk_bank);
        bank.bytes[bulk_bank_bit_at] = uchar((address >> 23) & 1);
        // Without the latch the file would show the other half of the bus.
        if (!bank.send())
            return 0;
        address &= 0x7FFFFF;
    }
    return qMax(read_dump_file(address, buffer, length), 0);
}

int sfc_read_byte(int address)
{
    // Not a whole kilobyte: one bus-read command of length 1 and one answer read.
    uchar byte = 0;
    return sfc_read(address, &byte, 1) == 1 ? byte : -1;
}

bool sfc_write_byte(int address, int value)
{
    Block block(cmd_bus_write);
    block.put24(bus_read_layout.address_at, address);
    block.bytes[bus_write_value_at] = uchar(value);
    return block.send();
}

int sfc_read_sram(int address, uchar *buffer, int length)
{
    return read_in_pieces(sram_read_layout, address, buffer, length);
}

int sfc_write_sram(int address, const uchar *data, int length)
{
    // One block for the whole call: bytes behind a shorter last piece keep the previous piece's data.
    Block block(sram_write_layout.command);
    int done = 0;
    while (done < length) {
        const int piece = qMin(CommandBlock::data_size, length - done);
        put_address_and_length(block, sram_write_layout, address + done, piece);
        std::memcpy(block.bytes + CommandBlock::data_offset, data + done, size_t(piece));
        if (!block.send())
            return done;
        done += piece;
    }
    return done;
}
