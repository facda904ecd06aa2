/*
 * Blowfish, encryption only. blowfish_init expands a key into the P and S arrays by encrypting a
 * chained block over and over, and blowfish_encrypt_block runs the rounds. blowfish_encrypt_buffer
 * uses the shared blowfish_context in 8-byte ECB groups, so set_transport_cipher_key must run
 * first or the zeroed context is used.
 */
#include "device/blowfish.h"
#include "device/blowfish_tables.h"

#include <cstring>
#include <utility>

BlowfishContext blowfish_context = {};

namespace {

// The four bytes of x, high byte first, index the four S-boxes; sums wrap mod 2^32.
uint32_t feistel(const BlowfishContext *c, uint32_t x)
{
    return ((c->s[0][x >> 24] + c->s[1][(x >> 16) & 0xFF]) ^ c->s[2][(x >> 8) & 0xFF]) + c->s[3][x & 0xFF];
}

uint32_t load_le32(const uchar *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void store_le32(uchar *b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = uchar(v >> (8 * i));
}

} // namespace

void blowfish_init(BlowfishContext *context, const uchar *key, int key_length)
{
    std::memcpy(context->s, blowfish_initial_s, sizeof context->s);
    int k = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            word <<= 8;
            if (key_length > 0) {
                // k wraps around the key; with 8 key bytes P[0] takes bytes 0..3, P[1] bytes 4..7
                // and P[2] bytes 0..3 again.
                word |= key[k];
                k = (k + 1) % key_length;
            }
        }
        context->p[i] = blowfish_initial_p[i] ^ word;
    }
    uint32_t left = 0, right = 0;
    // left and right carry over between calls, so every P pair and S pair is the chain's next
    // output: 9 + 4*128 = 521 encryptions.
    for (int i = 0; i < 18; i += 2) {
        blowfish_encrypt_block(context, left, right);
        context->p[i] = left;
        context->p[i + 1] = right;
    }
    for (auto &box : context->s) {
        for (int i = 0; i < 256; i += 2) {
            blowfish_encrypt_block(context, left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

void blowfish_encrypt_block(const BlowfishContext *context, uint32_t &left, uint32_t &right)
{
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= context->p[i];
        r ^= feistel(context, l);
        std::swap(l, r);
    }
    // Undoes the last round's swap before P[16] and P[17] are applied.
    std::swap(l, r);
    r ^= context->p[16];
    l ^= context->p[17];
    left = l;
    right = r;
}

void blowfish_encrypt_buffer(uchar *buffer, int length)
{
    // A partial group at the end is skipped: length 20 encrypts bytes 0..15 and leaves bytes
    // 16..19 unchanged.
    for (int at = 0; at + 8 <= length; at += 8) {
        uint32_t left = load_le32(buffer + at);
        uint32_t right = load_le32(buffer + at + 4);
        blowfish_encrypt_block(&blowfish_context, left, right);
        store_le32(buffer + at, left);
        store_le32(buffer + at + 4, right);
    }
}

void set_transport_cipher_key(const uchar *key)
{
    blowfish_init(&blowfish_context, key, 8);
}
