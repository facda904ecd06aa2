// CRC-16/XMODEM of the command blocks and the CRC-32 shown to the user, against published check
// values and the values the device reports.

#include "device/crc16.h"
#include "device/crc32.h"

#include <QtTest>

#include <random>
#include <vector>

namespace {

// Copies the bytes of a QByteArray without its terminator, so "123456789" gives the nine ASCII
// digits that the check values are defined over.
std::vector<uchar> bytes_of(const QByteArray &text)
{
    return std::vector<uchar>(text.begin(), text.end());
}

// Bit-at-a-time reflected CRC-32, to hold the fast one against.
uint32_t crc32_reference(const std::vector<uchar> &data)
{
    // Starts at all ones and xors each byte into the low end. It then shifts eight times, xoring
    // in the reflected polynomial whenever the bit shifted out is 1. The final inversion makes
    // empty input give 0, as the "empty" row of crc32_data expects.
    uint32_t crc = 0xFFFFFFFF;
    for (uchar b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

} // namespace

// Lets the data rows and QFETCH carry a byte vector.
Q_DECLARE_METATYPE(std::vector<uchar>)

class TestChecksums : public QObject {
    Q_OBJECT

private slots:
    void crc16_data();
    void crc16();
    void crc32_data();
    void crc32();
    void crc32_matches_bitwise_reference();
};

void TestChecksums::crc16_data()
{
    QTest::addColumn<std::vector<uchar>>("data");
    QTest::addColumn<uint>("crc");

    // Bytes 0-2 are set as write_command_file frames an information block. The block is 510 bytes
    // because the CRC covers everything before the last two bytes, and tst_file_channel finds the
    // same 0x89 0x66 in bytes 510-511.
    std::vector<uchar> sfc_info(510, 0);
    sfc_info[0] = 0x5A;
    sfc_info[1] = 0x0F;
    sfc_info[2] = 0x01;
    QTest::newRow("check value") << bytes_of("123456789") << 0x31C3u;
    // XMODEM starts from zero, so no input leaves the CRC at 0.
    QTest::newRow("empty") << std::vector<uchar>() << 0u;
    QTest::newRow("SFC information block") << sfc_info << 0x8966u;
    QTest::newRow("erased page") << std::vector<uchar>(1024, 0xFF) << 0xC084u;
}

void TestChecksums::crc16()
{
    QFETCH(std::vector<uchar>, data);
    QFETCH(uint, crc);
    // The length is passed as int and the result widened to uint to match the column type.
    QCOMPARE(uint(crc16_xmodem(data.data(), int(data.size()))), crc);
}

void TestChecksums::crc32_data()
{
    QTest::addColumn<std::vector<uchar>>("data");
    QTest::addColumn<uint>("crc");

    QTest::newRow("empty") << std::vector<uchar>() << 0u;
    QTest::newRow("check value") << bytes_of("123456789") << 0xCBF43926u;
    QTest::newRow("1 KiB of 0xFF") << std::vector<uchar>(1024, 0xFF) << 0xB83AFFF4u;
    QTest::newRow("1 KiB of 0x00") << std::vector<uchar>(1024, 0x00) << 0xEFB5AF2Eu;
}

void TestChecksums::crc32()
{
    QFETCH(std::vector<uchar>, data);
    QFETCH(uint, crc);
    QCOMPARE(uint(crc32_compute(data.data(), uint32_t(data.size()))), crc);
}

void TestChecksums::crc32_matches_bitwise_reference()
{
    // A fixed seed makes a failing size reproduce. The sizes mix lengths below, at and just past
    // small powers of two, plus one 3 bytes past 32 KiB.
    std::mt19937 random(20210924);
    for (size_t size : {1u, 7u, 8u, 63u, 4096u, 32768u + 3u}) {
        std::vector<uchar> data(size);
        for (uchar &b : data)
            b = uchar(random());
        QCOMPARE(crc32_compute(data.data(), uint32_t(size)), crc32_reference(data));
    }
}

QTEST_APPLESS_MAIN(TestChecksums)
#include "tst_checksums.moc"
