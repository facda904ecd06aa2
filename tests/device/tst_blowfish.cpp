// Blowfish against the published test vectors (big-endian halves), and the little-endian group
// order of the NES bulk writes.

#include "device/blowfish.h"

#include <QtTest>

#include <cstring>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

uint32_t load_be32(const QByteArray &b, int at)
{
    // Packs four bytes most significant first, which is how the test vectors give each 32-bit
    // half.
    return uint32_t(uchar(b[at])) << 24 | uint32_t(uchar(b[at + 1])) << 16 | uint32_t(uchar(b[at + 2])) << 8
        | uint32_t(uchar(b[at + 3]));
}

uint32_t load_le32(const uchar *b)
{
    // Packs least significant byte first, the order the buffer cipher is expected to use when it
    // reads and writes each half.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

BlowfishContext keyed(const QByteArray &key)
{
    BlowfishContext context;
    // Keys a local context with blowfish_init over the key's full length and returns it by value.
    blowfish_init(&context, reinterpret_cast<const uchar *>(key.constData()), key.size());
    return context;
}

} // namespace

class TestBlowfish : public QObject {
    Q_OBJECT

private slots:
    void init();
    void published_vectors_data();
    void published_vectors();
    void short_key_is_used_cyclically();
    void buffer_groups_are_little_endian();
    void buffer_lengths_data();
    void buffer_lengths();
    void zero_context_exchanges_halves();
};

void TestBlowfish::init()
{
    // Zeroes the global context before each test so that no key set by an earlier test carries
    // over; zero_context_exchanges_halves depends on this.
    std::memset(&blowfish_context, 0, sizeof blowfish_context);
}

void TestBlowfish::published_vectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // Each row holds a key, a plaintext block and the expected ciphertext, all in hex; the last
    // three rows vary only the key length.
    QTest::newRow("zeros") << hex("0000000000000000") << hex("0000000000000000") << hex("4EF997456198DD78");
    QTest::newRow("ones") << hex("FFFFFFFFFFFFFFFF") << hex("FFFFFFFFFFFFFFFF") << hex("51866FD5B85ECB8A");
    QTest::newRow("3000..") << hex("3000000000000000") << hex("1000000000000001") << hex("7D856F9A613063F2");
    QTest::newRow("1111..") << hex("1111111111111111") << hex("1111111111111111") << hex("2466DD878B963C9D");
    QTest::newRow("0123..") << hex("0123456789ABCDEF") << hex("1111111111111111") << hex("61F9C3802281B096");
    QTest::newRow("FEDC..") << hex("FEDCBA9876543210") << hex("0123456789ABCDEF") << hex("0ACEAB0FC6A0A28D");
    QTest::newRow("1-byte key") << hex("F0") << hex("FEDCBA9876543210") << hex("F9AD597C49DB005E");
    QTest::newRow("2-byte key") << hex("F0E1") << hex("FEDCBA9876543210") << hex("E91D21C1D961A6D6");
    QTest::newRow("24-byte key") << hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677")
                                 << hex("FEDCBA9876543210") << hex("05044B62FA52D080");
}

void TestBlowfish::published_vectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    const BlowfishContext context = keyed(key);
    // The left half is bytes 0-3 of the block and the right half is bytes 4-7, both read
    // big-endian.
    uint32_t left = load_be32(plain, 0), right = load_be32(plain, 4);
    blowfish_encrypt_block(&context, left, right);
    QCOMPARE(left, load_be32(cipher, 0));
    QCOMPARE(right, load_be32(cipher, 4));
}

void TestBlowfish::short_key_is_used_cyclically()
{
    const BlowfishContext once = keyed(hex("A1B2C3"));
    const BlowfishContext repeated = keyed(hex("A1B2C3A1B2C3A1B2C3A1B2C3"));
    // A 3-byte key and the same key repeated out to 12 bytes must leave byte-identical contexts,
    // so the key bytes are taken cyclically during keying.
    QCOMPARE(std::memcmp(&once, &repeated, sizeof once), 0);
}

void TestBlowfish::buffer_groups_are_little_endian()
{
    const uchar key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    set_transport_cipher_key(key);
    const BlowfishContext reference = keyed(QByteArray(reinterpret_cast<const char *>(key), 8));
    // set_transport_cipher_key must key the global context exactly as blowfish_init does with the
    // same eight bytes.
    QCOMPARE(std::memcmp(&blowfish_context, &reference, sizeof reference), 0);

    uchar buffer[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    // The reference result comes from the buffer's two halves read little-endian and enciphered
    // directly; blowfish_encrypt_buffer must store the same words back, also little-endian.
    uint32_t left = load_le32(buffer), right = load_le32(buffer + 4);
    blowfish_encrypt_block(&reference, left, right);
    blowfish_encrypt_buffer(buffer, 8);
    QCOMPARE(load_le32(buffer), left);
    QCOMPARE(load_le32(buffer + 4), right);
}

void TestBlowfish::buffer_lengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("changed");  // bytes from the start that are enciphered
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("8") << 8 << 8;
    // Only whole groups inside the buffer: a ninth byte is not a group of its own.
    QTest::newRow("9") << 9 << 8;
    QTest::newRow("16") << 16 << 16;
}

void TestBlowfish::buffer_lengths()
{
    QFETCH(int, length);
    QFETCH(int, changed);
    const uchar key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    set_transport_cipher_key(key);
    // Three 8-byte groups of a known pattern are set up; every group past `length` must keep its
    // original bytes.
    uchar original[24], buffer[24];
    for (int i = 0; i < 24; ++i)
        original[i] = buffer[i] = uchar(0x30 + i);
    blowfish_encrypt_buffer(buffer, length);
    for (int group = 0; group < 3; ++group) {
        const bool differs = std::memcmp(buffer + 8 * group, original + 8 * group, 8) != 0;
        // A group counts as enciphered when it starts before `changed`. With length 9, group 0
        // changes because 0 < 8, and group 1 does not because 8 < 8 is false.
        QCOMPARE(differs, 8 * group < changed);
    }
}

void TestBlowfish::zero_context_exchanges_halves()
{
    uchar buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    blowfish_encrypt_buffer(buffer, 16);
    // With an all-zero context, each 8-byte group comes back with its two four-byte halves
    // exchanged: bytes 1-4 and 5-8 trade places.
    const uchar expected[16] = {5, 6, 7, 8, 1, 2, 3, 4, 13, 14, 15, 16, 9, 10, 11, 12};
    QCOMPARE(std::memcmp(buffer, expected, 16), 0);
}

QTEST_APPLESS_MAIN(TestBlowfish)
#include "tst_blowfish.moc"
