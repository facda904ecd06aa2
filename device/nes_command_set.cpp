#include "device/nes_command_set.h"

#include "device/answer_pieces.h"
#include "device/blowfish.h"
#include "device/command_block_builder.h"
#include "device/device_info_block.h"
#include "device/device_state.h"
#include "device/file_channel.h"
#include "device/label_text.h"
#include "device/nes_write_queue.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uchar cmd_information = 0x01;
constexpr uchar cmd_cpu_read = 0x04;
constexpr uchar cmd_cpu_write = 0x05;
constexpr uchar cmd_flash_write = 0x06;
constexpr uchar cmd_ppu_read = 0x07;
constexpr uchar cmd_ppu_write = 0x08;
constexpr uchar cmd_prg_write = 0x09;
constexpr uchar cmd_chr_write = 0x0A;
constexpr uchar cmd_flash_configure = 0x0B;
constexpr uchar cmd_mirroring = 0x12;
constexpr uchar cmd_write_list = 0x13;

// Fields of an NES block.
constexpr int list_count_at = 3;
constexpr int address_at = 4;
constexpr int length_at = 8;
constexpr int data_at = CommandBlock::data_offset;
constexpr int list_entry_size = 4;  // address low, address high, value, 0
constexpr int configure_value_step = 4;
constexpr int cipher_group = 8;     // the enciphered bytes at the start of a bulk block's data

const char nes_label[] = "NES_PCB02_FW";

struct Block : CommandBlockBuilder {
    explicit Block(uchar command) : CommandBlockBuilder(CommandBlock::system_nes, command) {}
};

int plain_read(uchar command, int address, uchar *buffer, int length)
{
    // A read of nothing sends no command, so the queue stays as it is: a failed send of it would
    // have no read to fail and be lost. The next command or the end of the run reports it.
    if (length <= 0 || !buffer)
        return 0;
    // Writes still waiting were made before this read: the board must have them first.
    if (!send_waiting_writes())
        return 0;
    if (nes_from_bulk_read_version())
        return qMax(read_dump_file(address & 0xFFFF, buffer, length), 0);
    return read_answers_in_pieces(buffer, length, [&](int done, int piece) {
        Block block(command);
        block.put16(address_at, address + done);
        block.put16(length_at, piece);
        return block.send();
    });
}

bool write_bulk(uchar command, int address, const uchar *data, int length)
{
    // Bank and RAM-enable writes still queued must reach the board before the data they select.
    if (!send_waiting_writes())
        return false;
    if (length <= 0)
        return true;  // an empty CMD.CMD would tell the device nothing
    if (!data)
        return false;
    const int count = (length + CommandBlock::data_size - 1) / CommandBlock::data_size;
    std::unique_ptr<uchar[]> blocks(new (std::nothrow) uchar[size_t(count) * CommandBlock::size]);
    if (!blocks)
        return false;
    const bool flash_data = command == cmd_prg_write || command == cmd_chr_write;
    const bool encipher = flash_data && !nes_from_bulk_read_version();
    for (int k = 0; k < count; ++k) {
        uchar *block = blocks.get() + size_t(k) * CommandBlock::size;
        const int done = k * CommandBlock::data_size;
        const int piece = qMin(CommandBlock::data_size, length - done);
        start_command_block(block, CommandBlock::system_nes, command);
        put_field16(block + address_at, address + done);
        put_field16(block + length_at, piece);
        std::memcpy(block + data_at, data + done, size_t(piece));
        // A block of fewer than eight data bytes is enciphered over its zeros as well.
        if (encipher)
            blowfish_encrypt_buffer(block + data_at, cipher_group);
    }
    return send_command_blocks(blocks.get(), count);
}

// The entries of a write list sent in two parts, `ahead` first.
struct TwoPartList {
    NesWriteList ahead;
    NesWriteList own;

    int count() const { return ahead.count + own.count; }
    quint16 address(int i) const { return i < ahead.count ? ahead.addresses[i] : own.addresses[i - ahead.count]; }
    quint8 value(int i) const { return i < ahead.count ? ahead.values[i] : own.values[i - ahead.count]; }
};

// A 0x13 block with the `count` entries from `from` on (at most one block's worth), set up as
// write-only.
Block write_list_block(const TwoPartList &list, int from, int count)
{
    Block block(cmd_write_list);
    block.bytes[list_count_at] = uchar(count);
    for (int i = 0; i < count; ++i) {
        uchar *entry = block.bytes + data_at + list_entry_size * i;
        put_field16(entry, list.address(from + i));
        entry[2] = list.value(from + i);
    }
    // No read follows: the device still puts one byte at offset 0, which nobody reads.
    block.put16(address_at, 0);
    block.put16(length_at, 1);
    return block;
}

uchar single_write_command(NesWriteKind kind)
{
    switch (kind) {
    case NesWriteKind::CpuFlash:
        return cmd_flash_write;
    case NesWriteKind::Ppu:
        return cmd_ppu_write;
    case NesWriteKind::Cpu:
        break;
    }
    return cmd_cpu_write;
}

} // namespace

bool nes_read_device_info()
{
    if (!Block(cmd_information).send())
        return false;
    uchar info[DeviceInfoBlock::size] = {};
    // A block cut short may hold the label but not the key: the bulk writes would then be
    // enciphered with a key the device does not use.
    if (read_driver_file(DeviceInfoBlock::file_offset, info, DeviceInfoBlock::size) != DeviceInfoBlock::size)
        return false;
    const uchar *label = info + DeviceInfoBlock::label_offset;
    const std::optional<int> version = firmware_number_after(label, DeviceInfoBlock::label_size, nes_label);
    if (!version)
        return false;
    nes_firmware_version = *version;
    if (nes_firmware_version < nes_bulk_read_version)
        set_transport_cipher_key(info + DeviceInfoBlock::transport_cipher_key_offset);
    return true;
}

int nes_cpu_read(int address, uchar *buffer, int length)
{
    return plain_read(cmd_cpu_read, address, buffer, length);
}

int nes_ppu_read(int address, uchar *buffer, int length)
{
    return plain_read(cmd_ppu_read, address, buffer, length);
}

bool nes_cpu_write_block(int address, const uchar *data, int length)
{
    return write_bulk(cmd_cpu_write, address, data, length);
}

bool nes_write_prg_block(int address, const uchar *data, int length)
{
    return write_bulk(cmd_prg_write, address, data, length);
}

bool nes_write_chr_block(int address, const uchar *data, int length)
{
    return write_bulk(cmd_chr_write, address, data, length);
}

bool nes_flash_configure(int a, int b, int c, int d)
{
    // Waiting writes were made before it; the flash setup must not overtake them.
    if (!send_waiting_writes())
        return false;
    Block block(cmd_flash_configure);
    const int values[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        block.put16(data_at + configure_value_step * i, values[i]);
    return block.send();
}

int nes_read_mirroring()
{
    // Waiting writes go first: the script's last mirroring write may be among them. Without the
    // command the answer area would still hold an older answer.
    if (!send_waiting_writes() || !Block(cmd_mirroring).send())
        return -1;
    uchar answer[answer_read_size] = {};
    if (read_driver_file(0, answer, answer_read_size) <= 0)
        return -1;
    return answer[0];
}

int nes_write_list_then_read(int address, uchar *buffer, int length, const quint16 *addresses,
                             const quint8 *values, int count)
{
    const int failed = length > 0 ? 0 : -1;
    count = qMax(count, 0);
    if ((count > 0 && (!addresses || !values)) || (length > 0 && !buffer))
        return failed;
    // Writes still waiting were made before this transaction's own: they go first, from 403 on at the
    // head of its list.
    NesWriteList riding;
    if (!take_riding_writes(&riding))
        return failed;
    return send_write_list_then_read(address, buffer, length, riding, NesWriteList{addresses, values, count});
}

// A failed write-only block ahead of a read ends the transaction before anything is read: the read
// would come from a board the list did not set up.
int send_write_list_then_read(int address, uchar *buffer, int length, NesWriteList ahead, NesWriteList own)
{
    const int failed = length > 0 ? 0 : -1;
    const TwoPartList list{ahead, own};
    // Entries one block cannot carry go ahead, so that every entry reaches the board in order.
    int from = 0;
    while (list.count() - from > nes_write_list_capacity) {
        if (!write_list_block(list, from, nes_write_list_capacity).send())
            return failed;
        from += nes_write_list_capacity;
    }
    Block block = write_list_block(list, from, list.count() - from);
    if (length <= 0)
        return block.send() ? 0 : -1;
    return read_answers_in_pieces(buffer, length, [&](int done, int piece) {
        block.put16(address_at, address + done);
        block.put16(length_at, piece);
        return block.send();
    });
}

bool send_single_write(NesWriteKind kind, int address, int value)
{
    Block block(single_write_command(kind));
    block.put16(address_at, address);
    block.put16(length_at, 1);
    block.bytes[data_at] = uchar(value);
    return block.send();
}
