/*
 * Decides whether the NES firmware would refuse a 512-byte command block, and why.
 * nes_command_fields reads the command, entry count and little-endian address and length from the
 * header. nes_command_fault first checks those values against the command's ranges. Only when they
 * pass does it look for a nonzero byte where the command's layout has no field, and it reports the
 * first one it finds, prefixed with the command in hex. nes_write_carries scans a multi-block
 * write for an NES-system block that carries a given command.
 */
#include "tests/sim/nes/nes_command_check.h"

#include "tests/sim/little_endian.h"

#include <algorithm>
#include <vector>

namespace sim {

namespace {

// The payload starts at block byte 12, and a 498-byte bulk payload ends at 12 + 498 = 510, just
// short of the CRC.
constexpr int payload = 12;
constexpr int last_field_byte = 509;  // 510-511 hold the CRC
constexpr int max_read = 2048;
constexpr int max_bulk = 498;
// 124 entries of 4 bytes end at 12 + 496 = 508, inside the checked field bytes.
constexpr int max_entries = 124;

std::string hex(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    // Shows only the low 8 bits, as two digits: 0x5A gives "0x5A".
    return std::string("0x") + digits[value >> 4 & 0xF] + digits[value & 0xF];
}

// The first byte in [first, last] that is not 0, or -1.
int nonzero_in(const uint8_t *block, int first, int last)
{
    const uint8_t *end = block + last + 1;
    // Searches the half-open range [first, last + 1). When first is last + 1 (a full 498-byte bulk
    // payload ends at 510), the range is empty and the result is -1.
    const uint8_t *at = std::find_if(block + first, end, [](uint8_t b) { return b != 0; });
    return at == end ? -1 : int(at - block);
}

std::string length_fault(const NesCommandFields &f, int first, int last)
{
    // The bounds are inclusive, so (0, 0) demands a length of exactly 0.
    if (f.length >= first && f.length <= last)
        return {};
    return "length " + std::to_string(f.length);
}

// The end of the payload bytes that the command uses.
int payload_end(const NesCommandFields &f)
{
    switch (f.command) {
    case 0x05:
    case 0x09:
    case 0x0A:
        // The clamp keeps the end at or below 510 even for a length that range_fault would refuse.
        return payload + std::min<int>(f.length, max_bulk);
    case 0x06:
    case 0x08:
        return payload + 1;
    case 0x0B:
        // The four 16-bit values at 12, 16, 20 and 24 end at byte 25. Their high halves are the
        // gaps that stray_byte checks.
        return payload + 14;
    case 0x13:
        // Each entry takes 4 bytes, so 3 entries end before byte 24.
        return payload + 4 * std::min<int>(f.entries, max_entries);
    default:
        return payload;
    }
}

std::string range_fault(const NesCommandFields &f)
{
    // Returns the first broken rule. Unknown commands are refused whatever their other bytes hold,
    // and for 0x13 the entry count is checked before the length.
    switch (f.command) {
    case 0x04:
    case 0x07:
        return length_fault(f, 1, max_read);
    case 0x05:
    case 0x09:
    case 0x0A:
        return length_fault(f, 1, max_bulk);
    case 0x06:
    case 0x08:
        return length_fault(f, 1, 1);
    case 0x0B:
    case 0x12:
        if (f.address != 0)
            return "address " + std::to_string(f.address);
        return length_fault(f, 0, 0);
    case 0x13:
        if (f.entries > max_entries)
            return std::to_string(f.entries) + " entries";
        return length_fault(f, 1, max_read);
    default:
        return "unknown command";
    }
}

// A byte that must be 0 and is not, or -1: the gaps of the header, the holes inside the payload (the
// high halves of the flash values, the fourth byte of each entry) and the payload past its end.
int stray_byte(const uint8_t *block, const NesCommandFields &f)
{
    // Header gaps are checked first, then payload holes, then the tail, and the first nonzero byte
    // found is reported. Byte 3 is the entry count and may be nonzero only for 0x13.
    std::vector<int> zeros{6, 7, 10, 11};
    if (f.command != 0x13)
        zeros.push_back(3);
    if (f.command == 0x0B)
        zeros.insert(zeros.end(), {14, 15, 18, 19, 22, 23});
    // The fourth byte of entry i is 15 + 4i; entry 1 gives byte 19.
    for (int i = 0; f.command == 0x13 && i < f.entries; ++i)
        zeros.push_back(payload + 4 * i + 3);
    for (int i : zeros) {
        if (block[i] != 0)
            return i;
    }
    // The tail runs from the end of the used payload through byte 509.
    return nonzero_in(block, payload_end(f), last_field_byte);
}

} // namespace

NesCommandFields nes_command_fields(const uint8_t *block)
{
    NesCommandFields f;
    // The system byte (byte 1) is not a field; callers compare it themselves.
    f.command = block[2];
    f.entries = block[3];
    f.address = le16(block + 4);
    f.length = le16(block + 8);
    return f;
}

std::string nes_command_fault(const uint8_t *block)
{
    const NesCommandFields f = nes_command_fields(block);
    std::string fault = range_fault(f);
    if (fault.empty()) {
        const int at = stray_byte(block, f);
        if (at >= 0)
            fault = "byte " + std::to_string(at) + " is " + hex(block[at]);
    }
    // For example: "command 0x05: length 0".
    return fault.empty() ? fault : "command " + hex(f.command) + ": " + fault;
}

bool nes_write_carries(const uint8_t *blocks, size_t length, uint8_t command)
{
    // Only whole 512-byte blocks are examined, and a trailing partial block is ignored.
    for (size_t at = 0; at + 512 <= length; at += 512) {
        if (blocks[at + 1] == 0x0E && blocks[at + 2] == command)
            return true;
    }
    return false;
}

} // namespace sim
