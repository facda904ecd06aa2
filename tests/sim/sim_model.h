#pragma once
// A cartridge, bootloader or other piece of device behaviour behind the simulated reader.
// The reader owns the drive files and the HID framing; models plug in to answer commands.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Reader;

class Model {
public:
    virtual ~Model() = default;

    // Called once when the model is added to a reader, so it can change labels, the key or the
    // device's presence (a restart into the bootloader, say).
    virtual void attach(Reader &reader) { reader_ = &reader; }

    // One write of CMD.CMD: a whole number of 512-byte blocks whose marker and CRC-16 the reader has
    // already checked. Return true when this model took the write. `answer` holds the bytes at offset 0
    // of T-DRIVER.DMP; a command that answers overwrites the start of it.
    virtual bool command(const uint8_t *blocks, size_t length, std::vector<uint8_t> &answer)
    {
        (void)blocks; (void)length; (void)answer;
        return false;
    }

    // A read of DUMP.ROM: fill at most `length` bytes at `offset`, return how many were delivered.
    virtual size_t bulk_read(uint64_t offset, uint8_t *out, size_t length)
    {
        (void)offset; (void)out; (void)length;
        return 0;
    }

    // One HID output report: the 64 payload bytes (report id removed). Return true when this model took
    // it; put a 64-byte answer into `reply`, or leave `reply` empty when the report gets none.
    virtual bool hid_report(const uint8_t *report, std::vector<uint8_t> &reply)
    {
        (void)report; (void)reply;
        return false;
    }

protected:
    Reader *reader_ = nullptr;
};

} // namespace sim
