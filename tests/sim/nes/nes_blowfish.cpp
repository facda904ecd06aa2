/*
 * Rebuilds the Blowfish key schedule from an eight-byte key and deciphers single 64-bit groups
 * with it. The constructor fills P and the S-boxes once through encipher(); after that, the object
 * only reads its tables.
 */
#include "tests/sim/nes/nes_blowfish.h"

#include "device/blowfish_tables.h"
#include "tests/sim/little_endian.h"

#include <cstring>
#include <utility>

namespace sim {

NesBlowfish::NesBlowfish(const std::array<uint8_t, 8> &key) : key_(key)
{
    std::memcpy(s_, blowfish_initial_s, sizeof s_);
    size_t at = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        // Key bytes enter each word most significant first and cycle, so an eight-byte key repeats
        // every two words.
        for (int b = 0; b < 4; ++b, at = (at + 1) % key.size())
            word = word << 8 | key[at];
        p_[i] = blowfish_initial_p[i] ^ word;
    }
    // The key schedule: the chain of encipherments of zero refills P, then every S-box.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        encipher(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (auto &box : s_) {
        for (int i = 0; i < 256; i += 2) {
            encipher(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

uint32_t NesBlowfish::f(uint32_t x) const
{
    return ((s_[0][x >> 24] + s_[1][x >> 16 & 0xFF]) ^ s_[2][x >> 8 & 0xFF]) + s_[3][x & 0xFF];
}

void NesBlowfish::encipher(uint32_t &left, uint32_t &right) const
{
    for (int i = 0; i < 16; ++i) {
        left ^= p_[i];
        right ^= f(left);
        std::swap(left, right);
    }
    std::swap(left, right);
    right ^= p_[16];
    left ^= p_[17];
}

void NesBlowfish::decipher(uint8_t *group) const
{
    // The halves are read little-endian, unlike the key words.
    uint32_t left = le32(group), right = le32(group + 4);
    // The rounds of encipher() run backwards through the P-array.
    for (int i = 17; i > 1; --i) {
        left ^= p_[i];
        right ^= f(left);
        std::swap(left, right);
    }
    std::swap(left, right);
    right ^= p_[1];
    left ^= p_[0];
    put_le32(group, left);
    put_le32(group + 4, right);
}

} // namespace sim
