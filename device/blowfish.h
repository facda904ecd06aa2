#pragma once
// Blowfish, enciphering only: the NES bulk writes of firmware older than 403 carry their first eight
// data bytes enciphered with a key the device reports.

#include <QtGlobal>

#include <cstdint>

struct BlowfishContext {
    uint32_t p[18];
    uint32_t s[4][256];
};

// The context of the NES bulk writes: all zeros until the first set_transport_cipher_key.
extern BlowfishContext blowfish_context;

// The standard key schedule; the key bytes are used cyclically. A key length below 1 leaves the
// P-array unmixed with key bytes.
void blowfish_init(BlowfishContext *context, const uchar *key, int key_length);

// The 16-round Feistel network on one block, halves as big-endian words of the block.
void blowfish_encrypt_block(const BlowfishContext *context, uint32_t &left, uint32_t &right);

// ECB with blowfish_context over the whole 8-byte groups of `buffer`, each half read and written
// least significant byte first (the wire order of the NES bulk writes). Bytes behind the last whole
// group are left as they are.
void blowfish_encrypt_buffer(uchar *buffer, int length);

// Keys blowfish_context with eight key bytes.
void set_transport_cipher_key(const uchar *key);
