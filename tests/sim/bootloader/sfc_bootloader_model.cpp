/*
 * Models an SFC reader's firmware switching between its application and its bootloader. command()
 * and hid_report() route each request by in_bootloader_ to the application or bootloader handler.
 * The restart helpers flip that flag, count restarts and call show_state() to republish labels,
 * key and HID presence on the Reader. Page commands reach the flash only through erase() and
 * store(), where the configured fault applies and written bytes are XORed with the key.
 */
#include "tests/sim/bootloader/sfc_bootloader_model.h"

#include "tests/sim/bootloader/page_crc.h"
#include "tests/sim/little_endian.h"

#include <algorithm>

namespace sim {

namespace {

constexpr size_t block_bytes = 512;
constexpr size_t report_bytes = 64;
constexpr uint8_t system_byte = 0xF0;

// Flash holding an old application: no page reads as erased before it is erased.
constexpr uint8_t old_application = 0x3C;

// HID carries the low 24 bits of a flash address.
uint32_t hid_address(const uint8_t *report) { return FlashMemory::flash_base | le24(report + 1); }

// The answer to an erase or write: the client reads it and does not look at it.
std::vector<uint8_t> acknowledgement(uint8_t command)
{
    std::vector<uint8_t> reply(report_bytes, 0);
    reply[0] = command;
    return reply;
}

// L072 erases 128-byte units to 0x00; the V2 boards erase 1 KiB units to 0xFF.
uint8_t erased_value(BootloaderKind kind) { return kind == BootloaderKind::L072_V002 ? 0x00 : 0xFF; }
size_t erase_unit(BootloaderKind kind) { return kind == BootloaderKind::L072_V002 ? 128 : 1024; }

} // namespace

const char *SfcBootloaderModel::label_of(BootloaderKind kind)
{
    switch (kind) {
    case BootloaderKind::V2_400: return "BOOT_SFC_V2_400";
    case BootloaderKind::V2_V002: return "BOOT_SFC_V2_V002";
    case BootloaderKind::L072_V002: return "BOOT_SFC_L072_V002";
    }
    return "";
}

SfcBootloaderModel::SfcBootloaderModel(BootloaderKind kind)
    : kind_(kind), flash_(erased_value(kind), erase_unit(kind)),
      app_label_(kind == BootloaderKind::L072_V002 ? "SFC_L072_FW400" : "SFC_PCB02_FW400")
{
    // 0x3C matches neither erased value, so an unerased page never reads as erased on any kind.
    flash_.fill_application(old_application);
}

bool SfcBootloaderModel::over_hid() const
{
    // Both V002 bootloaders speak HID, and this also makes them turn down the file-channel page
    // commands.
    return kind_ != BootloaderKind::V2_400;
}

void SfcBootloaderModel::attach(Reader &reader)
{
    Model::attach(reader);
    // Values from set_ calls made after attach() are not shown until the next restart.
    show_state();
}

// What the reader shows of the firmware that runs now.
void SfcBootloaderModel::show_state()
{
    // restarts_ stays zero until the first restart, so the initial attach still shows the firmware
    // under NotBack.
    if (fault_ == BootFault::NotBack && restarts_ > 0) {
        reader_->set_present(false);
        return;
    }
    reader_->set_key(key_);  // the answers to F0/04 and HID 0x10
    if (in_bootloader_) {
        reader_->set_device_label(fault_ == BootFault::WrongBootloader ? wrong_label() : label_of(kind_));
        reader_->set_bootloader_label("");
        reader_->set_build_text("");
        reader_->set_hid_present(over_hid());
        // On the file channel Silent drops every answer; over HID, bootloader_report() clears each
        // reply instead.
        if (fault_ == BootFault::Silent && !over_hid())
            reader_->set_answer_mode(AnswerMode::None);
        return;
    }
    reader_->set_device_label(app_label_);
    reader_->set_build_text(build_);
    // The V2_V002 board's application names its bootloader and key in the information block.
    if (kind_ == BootloaderKind::V2_V002) {
        reader_->set_bootloader_label(label_of(kind_));
        reader_->set_block_key(key_);
    } else {
        reader_->set_bootloader_label("");
    }
    reader_->set_hid_present(kind_ == BootloaderKind::L072_V002);
    reader_->set_answer_mode(AnswerMode::Normal);
}

void SfcBootloaderModel::enter_bootloader()
{
    // Counted before the fault check, so ignored requests are counted while restarts_ stays
    // unchanged.
    ++boot_requests_;
    if (fault_ == BootFault::IgnoresBootRequest)
        return;
    ++restarts_;
    in_bootloader_ = true;
    show_state();
}

void SfcBootloaderModel::enter_application()
{
    ++restarts_;
    in_bootloader_ = false;
    show_state();
}

bool SfcBootloaderModel::command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer)
{
    bool taken = false;
    // Whole blocks only: 1100 bytes yield blocks at 0 and 512, and the last 76 bytes are dropped.
    for (size_t at = 0; at + block_bytes <= length; at += block_bytes) {
        const uint8_t *block = blocks + at;
        if (block[1] != system_byte)
            continue;
        if (block[2] == 0x0A) {  // counted whichever firmware runs; it changes nothing here
            ++command_0a_;
            taken = true;
        } else if (in_bootloader_ ? bootloader_command(block, answer) : application_command(block)) {
            taken = true;
        }
    }
    return taken;
}

// F0/07 then F0/FF, both with the same mode in bytes 3 and 4, switch the firmware.
bool SfcBootloaderModel::application_command(const uint8_t *block)
{
    if (block[2] == 0x07) {
        // A mismatched pair stores 0xEE, which equals neither mode, so the next F0/FF cannot
        // switch.
        pending_mode_ = block[3] == block[4] ? block[3] : 0xEE;
        return true;
    }
    if (block[2] != 0xFF)
        return false;
    // Every F0/FF consumes the pending mode, so a retry must send F0/07 again.
    if (block[3] == 1 && block[4] == 1 && pending_mode_ == 1)
        enter_bootloader();
    else
        ++refused_requests_;
    pending_mode_ = 0xEE;
    return true;
}

bool SfcBootloaderModel::bootloader_command(const uint8_t *block, std::vector<uint8_t> &answer)
{
    const uint8_t command = block[2];
    if (command == 0x07) {
        pending_mode_ = block[3] == block[4] ? block[3] : 0xEE;
        return true;
    }
    if (command == 0xFF) {
        // A mismatch here clears the pending mode without counting a refusal.
        if (block[3] == 0 && block[4] == 0 && pending_mode_ == 0)
            enter_application();
        pending_mode_ = 0xEE;
        return true;
    }
    // The page commands of the file channel belong to the V2_400 bootloader only.
    if (over_hid())
        return false;
    const uint32_t address = le32(block + 3);
    switch (command) {
    case 0xE0:
        erase(address);
        return true;
    case 0xE2: {
        const std::vector<uint8_t> page = flash_.page(address);
        // Pages outside the flash answer 0; answer must already hold at least two bytes, and the
        // low byte goes first.
        const uint16_t crc = page.empty() ? 0 : crc16_xmodem_bitwise(page.data(), page.size());
        answer[0] = uint8_t(crc);
        answer[1] = uint8_t(crc >> 8);
        return true;
    }
    case 0xE4: {
        // Lengths of 0 or above 256 are still acknowledged but store nothing.
        const size_t count = le16(block + 7);
        if (count >= 1 && count <= 256)
            store(address, block + 12, count);
        return true;
    }
    default:
        return false;
    }
}

bool SfcBootloaderModel::hid_report(const uint8_t *report, std::vector<uint8_t> &reply)
{
    if (in_bootloader_)
        return bootloader_report(report, reply);
    if (report[0] != 0x14 || kind_ != BootloaderKind::L072_V002)
        return false;
    // Report bytes 4 to 7 must equal the boot marker; reply stays untouched either way.
    if (std::equal(marker_.begin(), marker_.end(), report + 4))
        enter_bootloader();
    else
        ++refused_requests_;
    return true;  // no answer
}

bool SfcBootloaderModel::bootloader_report(const uint8_t *report, std::vector<uint8_t> &reply)
{
    if (!over_hid())
        return false;
    const uint8_t command = report[0];
    const uint32_t address = hid_address(report);
    switch (command) {
    case 0x14:
        // Returns before the Silent check, so it never fills reply.
        if (std::all_of(report + 4, report + 8, [](uint8_t b) { return b == 0; }))
            enter_application();
        return true;
    case 0x16: {
        const std::vector<uint8_t> page = flash_.page(address);
        reply.assign(report_bytes, 0);
        // The little-endian CRC-32 of the 1 KiB page goes in bytes 0 to 3, or 0 outside the flash.
        put_le32(reply.data(), page.empty() ? 0 : crc32_reflected(page.data(), page.size()));
        break;
    }
    case 0x17:
        erase(address);
        reply = acknowledgement(command);
        break;
    case 0x19: {
        const size_t count = le16(report + 4);
        // Other kinds, and lengths outside 1 to 56, are acknowledged without a store.
        if (kind_ == BootloaderKind::V2_V002 && count >= 1 && count <= 56)
            store(address, report + 6, count);
        reply = acknowledgement(command);
        break;
    }
    case 0x81:
        if (kind_ == BootloaderKind::L072_V002 && le16(report + 4) == 32)
            store(address, report + 32, 32);
        reply = acknowledgement(command);
        break;
    default:
        return false;
    }
    // Silent still performs the erase or write, then sends an empty reply.
    if (fault_ == BootFault::Silent)
        reply.clear();
    return true;
}

void SfcBootloaderModel::erase(uint32_t address)
{
    // Counted even when EraseIgnored leaves the flash untouched.
    ++erase_commands_;
    if (fault_ != BootFault::EraseIgnored)
        flash_.erase(address);
}

void SfcBootloaderModel::store(uint32_t address, const uint8_t *data, size_t length)
{
    std::vector<uint8_t> plain(data, data + length);
    // The key byte follows the absolute address: with the eight-byte key, byte 2 of a piece at
    // 0x08004003 uses key_[5].
    for (size_t i = 0; i < length; ++i)
        plain[i] ^= key_[(address + i) % key_.size()];
    // Every write form starts a page with the piece at its first byte.
    const uint32_t fault_address = FlashMemory::application_start + uint32_t(fault_page_) * FlashMemory::page_bytes;
    if (fault_ == BootFault::CorruptWrite && address == fault_address)
        plain[0] ^= 0x01;
    flash_.program(address, plain.data(), length);
}

} // namespace sim
