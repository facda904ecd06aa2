#pragma once
// The reader's side of the NES bulk-write cipher: firmware older than 403 deciphers the first eight
// data bytes of each PRG/CHR block with Blowfish keyed by the key field of its information block.
// The two 32-bit halves travel least significant byte first.

#include <array>
#include <cstdint>

namespace sim {

class NesBlowfish {
public:
    explicit NesBlowfish(const std::array<uint8_t, 8> &key);

    // Deciphers the 8 bytes at `group` in place.
    void decipher(uint8_t *group) const;

    const std::array<uint8_t, 8> &key() const { return key_; }

private:
    uint32_t f(uint32_t x) const;
    void encipher(uint32_t &left, uint32_t &right) const;

    std::array<uint8_t, 8> key_;
    uint32_t p_[18];
    uint32_t s_[4][256];
};

} // namespace sim
