#pragma once
// The NES firmware's check of a command block (system byte 0x0E) before it acts on it: known
// command, length and entry count in range, zeros wherever the command's layout has no field.
//
//   bytes 2 command, 3 entries (0x13 only), 4-5 address, 8-9 length (little-endian), 12.. payload
//   0x04/0x07 read         length 1..2048, no payload
//   0x05/0x09/0x0A bulk    length 1..498, data from 12 (0x09/0x0A checked after deciphering)
//   0x06/0x08 single       length 1, value at 12
//   0x0B flash configure   address and length 0, 16-bit values at 12, 16, 20, 24
//   0x12 mirroring         address and length 0, no payload
//   0x13 write list, read  0..124 entries of 4 bytes from 12 (fourth byte 0), length 1..2048

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

struct NesCommandFields {
    uint8_t command = 0;
    uint8_t entries = 0;
    uint16_t address = 0;
    uint16_t length = 0;
};

NesCommandFields nes_command_fields(const uint8_t *block);

// Why the firmware refuses `block`; empty when it carries it out.
std::string nes_command_fault(const uint8_t *block);

// Whether a command write of `length` bytes holds an NES block of `command` (a predicate for
// Reader::refuse_command_write_where).
bool nes_write_carries(const uint8_t *blocks, size_t length, uint8_t command);

} // namespace sim
