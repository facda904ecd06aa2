// The iNES header helpers on tiny fixtures: what a dump writes, and where a flash finds its data.

#include "operations/nes/ines_header.h"

#include <QtTest>

// Data-driven QtTest cases that compare ines_dump_header, ines_mapper_number and ines_layout
// against hand-written 16-byte iNES headers. The application-less main suits them because none of
// the cases needs an event loop.
class TestInesHeader : public QObject {
    Q_OBJECT

private slots:
    void dump_header_data()
    {
        QTest::addColumn<int>("prg");
        QTest::addColumn<int>("chr");
        QTest::addColumn<int>("mapper");
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("mirroring");
        QTest::addColumn<QByteArray>("header");

        // PRG is counted in 16 KiB units and CHR in 8 KiB units, so 0x8000 gives byte 4 = 02 and
        // 0x2000 gives byte 5 = 01. Mirroring 0x0B leaves bit 0 of byte 6 clear.
        QTest::newRow("NROM") << 0x8000 << 0x2000 << 0 << false << 0x0B
                              << QByteArray::fromHex("4E45531A02010000 0000000000000000");
        // 0x40000 / 0x4000 = 0x10 PRG units and no CHR. Byte 6 = 0x10 (mapper 1's low nibble in
        // the upper half) | 0x02 (save) | 0x01 (0x0A counts as vertical), which is 0x13.
        QTest::newRow("MMC1 with save") << 0x40000 << 0 << 1 << true << 0x0A
                                        << QByteArray::fromHex("4E45531A10001300 0000000000000000");
        // Mapper 0xA7 splits across two bytes: low nibble 7 goes to byte 6 (0x70 | 0x01 for
        // vertical 0xFA = 0x71), and high nibble A goes to byte 7 (0xA0).
        QTest::newRow("both nibbles") << 0x4000 << 0x2000 << 0xA7 << false << 0xFA
                                      << QByteArray::fromHex("4E45531A010171A0 0000000000000000");
        // 0x1F4 keeps only 0xF4: byte 6 gets 0x40 and byte 7 gets 0xF0. The mapper check below
        // therefore compares against mapper & 0xFF.
        QTest::newRow("mapper above 255 keeps 8 bits") << 0x4000 << 0 << 0x1F4 << false << 0x0C
                                                       << QByteArray::fromHex("4E45531A010040F0 0000000000000000");
    }
    void dump_header()
    {
        QFETCH(int, prg);
        QFETCH(int, chr);
        QFETCH(int, mapper);
        QFETCH(bool, save);
        QFETCH(int, mirroring);
        QFETCH(QByteArray, header);
        const InesHeader h = ines_dump_header(prg, chr, mapper, save, mirroring_is_vertical(mirroring));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(h.data()), int(h.size())), header);
        // Reading the mapper back from the written header must give the same 8 bits that were
        // written.
        QCOMPARE(ines_mapper_number(h.data()), mapper & 0xFF);
    }

    // A file's header as a flash reads it; bytes 6 to 15 as given.
    void mapper_number_of_a_file_data()
    {
        QTest::addColumn<QByteArray>("bytes6to15");
        QTest::addColumn<int>("mapper");

        // Byte 6 = 0x11 gives low nibble 1 and byte 7 = 0x40 gives high nibble 4, so the mapper is
        // 0x41.
        QTest::newRow("both nibbles") << QByteArray::fromHex("1140 0000000000000000") << 0x41;
        // Text in bytes 7-15 makes byte 7 untrustworthy, so only byte 6's upper nibble counts:
        // 0x10 gives 1.
        QTest::newRow("old tool's signature in bytes 7-15: byte 6 alone")
            << QByteArray("\x10" "DiskDude!", 10) << 1;
        // One nonzero byte among 12-15 is enough to drop byte 7: 0x41 >> 4 gives 4.
        QTest::newRow("one byte of 12-15 set") << QByteArray::fromHex("4120 0000000000000001") << 4;
        // Nonzero bytes 8-11 alone do not drop byte 7: 0x20 and 0x41 still give 0x24.
        QTest::newRow("bytes 8-11 only: both nibbles") << QByteArray::fromHex("4120 FFFFFFFF00000000") << 0x24;
        // Byte 7 = 0x28 has bits 3-2 = 10, so byte 7 is kept even though byte 15 is 0xFF.
        QTest::newRow("NES 2.0 (byte 7 bits 3-2 = 10): both nibbles")
            << QByteArray::fromHex("4128 00000000000000FF") << 0x24;
        // Bits 3-2 = 11 (byte 7 = 0x2C) do not protect byte 7 when bytes 12-15 are set, so only
        // byte 6's nibble counts, giving 4.
        QTest::newRow("bits 3-2 = 11 with a signature: byte 6 alone")
            << QByteArray::fromHex("412C 0000000012345678") << 4;
    }
    void mapper_number_of_a_file()
    {
        QFETCH(QByteArray, bytes6to15);
        QFETCH(int, mapper);
        // Magic, 2 PRG units and 1 CHR unit make six bytes; the row's ten bytes complete the
        // 16-byte header.
        const QByteArray header = QByteArray::fromHex("4E45531A0201") + bytes6to15;
        QCOMPARE(header.size(), 16);
        QCOMPARE(ines_mapper_number(reinterpret_cast<const uchar *>(header.constData())), mapper);
    }

    void layout_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("file_size");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("prg_offset");
        QTest::addColumn<int>("prg");
        QTest::addColumn<int>("chr");

        // 16 + 0x8000 + 0x2000 is exactly the header plus 2 × 16 KiB PRG plus 1 × 8 KiB CHR.
        QTest::newRow("exact fit") << QByteArray::fromHex("4E45531A0201") << 16 + 0x8000 + 0x2000 << true << 16
                                   << 0x8000 << 0x2000;
        QTest::newRow("one byte short") << QByteArray::fromHex("4E45531A0201") << 16 + 0x8000 + 0x2000 - 1 << false
                                        << 16 << 0x8000 << 0x2000;
        // Byte 6 = 0x04 flags a 512-byte trainer between the header and PRG, which moves PRG to
        // offset 16 + 512.
        QTest::newRow("trainer") << QByteArray::fromHex("4E45531A020104") << 16 + 512 + 0x8000 + 0x2000 << true
                                 << 16 + 512 << 0x8000 << 0x2000;
        // The offsets are still expected, but a file without room for the trainer bytes is not
        // valid.
        QTest::newRow("trainer not counted in") << QByteArray::fromHex("4E45531A020104") << 16 + 0x8000 + 0x2000
                                                << false << 16 + 512 << 0x8000 << 0x2000;
        // A header with zero PRG units is refused even though the file size fits.
        QTest::newRow("no PRG") << QByteArray::fromHex("4E45531A0001") << 16 + 0x2000 << false << 16 << 0 << 0x2000;
        // The magic must be upper case. Its prg_offset of 0 tells layout() to check validity only.
        QTest::newRow("lower-case magic") << QByteArray::fromHex("6E65731A0100") << 16 + 0x4000 << false << 0 << 0 << 0;
        // 255 units of each size is the largest a byte can hold, and the total still fits an int.
        QTest::newRow("largest") << QByteArray::fromHex("4E45531AFFFF") << 16 + 255 * 0x4000 + 255 * 0x2000 << true
                                 << 16 << 255 * 0x4000 << 255 * 0x2000;
    }
    void layout()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, file_size);
        QFETCH(bool, valid);
        QFETCH(int, prg_offset);
        QFETCH(int, prg);
        QFETCH(int, chr);
        // Pads the row's bytes with zeros to a full header, so flags the row leaves out read as 0.
        header.append(QByteArray(16 - header.size(), 0));
        const InesLayout l = ines_layout(reinterpret_cast<const uchar *>(header.constData()), file_size);
        QCOMPARE(l.valid, valid);
        // Rows with prg_offset 0 have no meaningful layout, so only their validity is compared.
        if (prg_offset != 0) {
            QCOMPARE(l.prg_offset, qint64(prg_offset));
            QCOMPARE(l.prg_size, qint64(prg));
            QCOMPARE(l.chr_size, qint64(chr));
        }
    }

    void too_short_for_a_header()
    {
        // The buffer holds a full 16 bytes with a good magic, but the stated file size of 15 is
        // shorter than a header.
        const uchar header[16] = {0x4E, 0x45, 0x53, 0x1A, 1};
        QVERIFY(!ines_layout(header, 15).valid);
    }
};

QTEST_APPLESS_MAIN(TestInesHeader)
#include "tst_ines_header.moc"
