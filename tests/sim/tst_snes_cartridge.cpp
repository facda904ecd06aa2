// The simulated boards as the hardware wires them, checked on their own: what the bus shows where,
// what the mapper registers change, and how the reader's SFC firmware serves DUMP.ROM.

#include "tests/sim/little_endian.h"
#include "tests/sim/sim_reader.h"
#include "tests/sim/snes/snes_cartridge_model.h"

#include <QtTest>

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

// Every 4-byte word holds its own ROM offset, little-endian.
std::vector<uint8_t> offset_image(size_t size)
{
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = uint8_t((i & ~size_t(3)) >> (8 * (i & 3)));
    return image;
}

// The ROM offset behind bus address `address` (a multiple of 4).
int64_t rom_offset_at(const sim::SnesCartridge &cart, uint32_t address)
{
    uint8_t b[4];
    cart.read_block(address, b, 4);
    return int64_t(sim::le32(b));
}

} // namespace

class TestSnesCartridge : public QObject {
    Q_OBJECT

private slots:
    void rom_windows_data();
    void rom_windows();
    void mapper_registers_move_the_windows();
    void save_ram_windows_and_mirrors();
    void dump_file_follows_the_firmware_version();
    void malformed_blocks_are_reported();
};

// Worked rows: LoROM 01:8124 gives 1 × 0x8000 + 0x124 = 0x8124. LoROM bank 0x20 gives 0x20 ×
// 0x8000 = 1 MiB, which wraps to 0. HiROM FF:FFF0 gives 0x3FFFF0. With 3 MiB, F0:0000 would be
// offset 3 MiB, which lies past the end, so it shows 2 MiB instead. Derby bank 3F gives 0x3F ×
// 0x8000 = 0x1F8000.
void TestSnesCartridge::rom_windows_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("rom_size");
    QTest::addColumn<uint32_t>("address");
    QTest::addColumn<qint64>("rom_offset"); // -1: open bus

    using B = sim::SnesBoardType;
    QTest::newRow("LoROM 00:8000") << int(B::LoRom) << int(MiB) << 0x008000u << qint64(0);
    QTest::newRow("LoROM 01:8124") << int(B::LoRom) << int(MiB) << 0x018124u << qint64(0x8124);
    QTest::newRow("LoROM 80:8000 mirrors 00") << int(B::LoRom) << int(MiB) << 0x808000u << qint64(0);
    QTest::newRow("LoROM 20:8000 mirrors 1 MiB") << int(B::LoRom) << int(MiB) << 0x208000u << qint64(0);
    QTest::newRow("LoROM 00:0000 open bus") << int(B::LoRom) << int(MiB) << 0x000000u << qint64(-1);
    QTest::newRow("HiROM C0:0000") << int(B::HiRom) << int(4 * MiB) << 0xC00000u << qint64(0);
    QTest::newRow("HiROM 00:8000") << int(B::HiRom) << int(4 * MiB) << 0x008000u << qint64(0x8000);
    QTest::newRow("HiROM 40:1234 mirrors C0") << int(B::HiRom) << int(4 * MiB) << 0x401234u
                                              << qint64(0x1234);
    QTest::newRow("HiROM FF:FFF0") << int(B::HiRom) << int(4 * MiB) << 0xFFFFF0u << qint64(0x3FFFF0);
    QTest::newRow("HiROM 3 MiB: F0 mirrors E0") << int(B::HiRom) << int(3 * MiB) << 0xF00000u
                                                << qint64(0x200000);
    QTest::newRow("ExHiROM C0:0000") << int(B::ExHiRom) << int(6 * MiB) << 0xC00000u << qint64(0);
    QTest::newRow("ExHiROM 40:0000") << int(B::ExHiRom) << int(6 * MiB) << 0x400000u
                                     << qint64(4 * MiB);
    QTest::newRow("ExHiROM 00:8000") << int(B::ExHiRom) << int(6 * MiB) << 0x008000u
                                     << qint64(4 * MiB + 0x8000);
    QTest::newRow("Derby 3F:8000") << int(B::DerbyStallion96) << int(3 * MiB) << 0x3F8000u
                                   << qint64(0x1F8000);
    QTest::newRow("Derby 80:8000") << int(B::DerbyStallion96) << int(3 * MiB) << 0x808000u
                                   << qint64(2 * MiB);
    QTest::newRow("Derby 40:8000 open bus") << int(B::DerbyStallion96) << int(3 * MiB) << 0x408000u
                                            << qint64(-1);
    QTest::newRow("SPC7110 C0:0000 program") << int(B::Spc7110) << int(4 * MiB) << 0xC00000u
                                             << qint64(0);
    QTest::newRow("SPC7110 40:0000 open bus") << int(B::Spc7110) << int(4 * MiB) << 0x400000u
                                              << qint64(-1);
    QTest::newRow("SDD-1 00:8000 program") << int(B::Sdd1) << int(4 * MiB) << 0x008000u << qint64(0);
}

void TestSnesCartridge::rom_windows()
{
    QFETCH(int, board);
    QFETCH(int, rom_size);
    QFETCH(uint32_t, address);
    QFETCH(qint64, rom_offset);
    const sim::SnesCartridge cart(sim::snes_board(sim::SnesBoardType(board)),
                                  offset_image(size_t(rom_size)), 8 * KiB);
    // Open bus is compared against `open_bus(address)`, so its value depends on the address rather
    // than being a fixed byte.
    if (rom_offset < 0) {
        QCOMPARE(cart.read(address), sim::SnesCartridge::open_bus(address));
        return;
    }
    QCOMPARE(rom_offset_at(cart, address), rom_offset);
    // A block read sees what single reads see.
    uint8_t block[2048];
    // Aligning down to 1 KiB and reading 2048 bytes makes the block span a 1 KiB boundary. For
    // 0x018124 the block covers 01:8000 to 01:87FF.
    cart.read_block(address & ~0x3FFu, block, sizeof block);
    for (uint32_t i = 0; i < sizeof block; ++i)
        QCOMPARE(block[i], cart.read((address & ~0x3FFu) + i));
}

// On the SDD-1 board each step of 0x4804 moves C0 by 1 MiB, so the power-on value 3 shows 3 MiB,
// and `power_on` restores 3. Writing 0 shows offset 0 at C0:0000, so C0:8000 reads 0x8000 and the
// whole bank is linear.
void TestSnesCartridge::mapper_registers_move_the_windows()
{
    sim::SnesCartridge sdd1(sim::snes_board(sim::SnesBoardType::Sdd1), offset_image(4 * MiB), 8 * KiB);
    QCOMPARE(sdd1.register_value(0x4804), 3); // powers on showing the last MiB in C0-CF
    QCOMPARE(rom_offset_at(sdd1, 0xC00000), int64_t(3 * MiB));
    sdd1.write(0x004804, 1);
    QCOMPARE(rom_offset_at(sdd1, 0xC00000), int64_t(MiB));
    sdd1.write(0x804804, 0); // the register also answers in the mirror banks
    QCOMPARE(rom_offset_at(sdd1, 0xC08000), int64_t(0x8000));
    sdd1.power_on();
    QCOMPARE(sdd1.register_value(0x4804), 3);

    sim::SnesCartridge spc(sim::snes_board(sim::SnesBoardType::Spc7110), offset_image(4 * MiB), 8 * KiB);
    // Data ROM starts after the 1 MiB program; 0x4834 limits it to 1 MiB until it is set.
    spc.write(0x004833, 1);
    // With 0x4834 unset, the 1 MiB offset is limited to 1 MiB, so it wraps to 0. Adding the 1 MiB
    // program base then gives MiB. With 0x4834 set, the result is 1 MiB + 1 MiB = 2 MiB.
    QCOMPARE(rom_offset_at(spc, 0xF00000), int64_t(MiB));
    spc.write(0x004834, 0xFF);
    QCOMPARE(rom_offset_at(spc, 0xF00000), int64_t(2 * MiB));
    spc.write(0x004833, 0);
    QCOMPARE(rom_offset_at(spc, 0xF08000), int64_t(MiB + 0x8000));

    sim::SnesCartridge cx4(sim::snes_board(sim::SnesBoardType::Cx4ChipPair), offset_image(3 * MiB / 2),
                           8 * KiB);
    // Bank 20:8000 is LoROM offset 0x20 × 0x8000 = 1 MiB. It reaches the second chip only while
    // 0x7F52 is 0; at power-on and at 1 it wraps to the first chip. Bank 00 reads offset 0
    // throughout.
    QCOMPARE(rom_offset_at(cx4, 0x208000), int64_t(0)); // 0x7F52 not set: first chip answers
    cx4.write(0x007F52, 1);
    QCOMPARE(rom_offset_at(cx4, 0x208000), int64_t(0));
    cx4.write(0x007F52, 0);
    QCOMPARE(rom_offset_at(cx4, 0x208000), int64_t(MiB));
    QCOMPARE(rom_offset_at(cx4, 0x008000), int64_t(0));
}

void TestSnesCartridge::save_ram_windows_and_mirrors()
{
    // LoROM save RAM sits at 70:0000 to 70:1FFF. Bank F0 mirrors bank 70.
    sim::SnesCartridge lo(sim::snes_board(sim::SnesBoardType::LoRom), offset_image(MiB), 8 * KiB);
    lo.write(0x700000, 0x11);
    lo.write(0x701FFF, 0x22);
    QCOMPARE(lo.ram()[0], uint8_t(0x11));
    QCOMPARE(lo.ram()[0x1FFF], uint8_t(0x22));
    QCOMPARE(lo.read(0x702000), uint8_t(0x11)); // 8 KiB mirrored through the bank
    QCOMPARE(lo.read(0xF00000), uint8_t(0x11));
    lo.write(0x008000, 0x99); // ROM takes no write
    // `offset_image(3)[0]` is 0, the byte at ROM offset 0, so the write of 0x99 left the ROM
    // unchanged.
    QCOMPARE(lo.read(0x008000), offset_image(3)[0]);

    // HiROM banks 30 and 31 each show 8 KiB at 6000 to 7FFF, one after the other. So 31:7FFF is
    // 0x2000 + 0x1FFF = 0x3FFF. 30:5FFF lies below the window and reads as open bus.
    sim::SnesCartridge hi(sim::snes_board(sim::SnesBoardType::HiRom), offset_image(MiB), 32 * KiB);
    hi.write(0x306000, 0x33);
    hi.write(0x317FFF, 0x44);
    QCOMPARE(hi.ram()[0], uint8_t(0x33));
    QCOMPARE(hi.ram()[0x3FFF], uint8_t(0x44));
    QCOMPARE(hi.read(0x206000), uint8_t(0x33)); // banks 20-3F see 32 KiB four times
    QCOMPARE(hi.read(0xB06000), uint8_t(0x33));
    QCOMPARE(hi.read(0x305FFF), sim::SnesCartridge::open_bus(0x305FFF));
}

void TestSnesCartridge::dump_file_follows_the_firmware_version()
{
    // The cartridge is built with no save RAM. Per the rows above, bus C0:0000 is ROM offset 0,
    // and that is what `bus` holds.
    sim::SnesCartridge cart(sim::snes_board(sim::SnesBoardType::ExHiRom), offset_image(6 * MiB), 0);
    for (int version : {300, 400}) {
        sim::SnesCartridgeModel model(cart, version);
        sim::Reader reader;
        reader.attach(model);
        std::vector<uint8_t> block(1024), bus(1024);
        cart.read_block(0xC00000, bus.data(), bus.size());
        // Version 300 falls below 320 and version 400 above it. With the power-on latch of 1, the
        // older firmware serves bus C0:0000 at file offset 0x400000 and nothing at 0x800000. The
        // newer firmware serves C0:0000 at file offset 0xC00000 directly, so a 4096-byte read at
        // 0xFFFC00 ends after 1024 bytes.
        if (version < 320) {
            QCOMPARE(model.bank_latch(), 1); // powers on latched to the upper half
            QCOMPARE(model.bulk_read(0x400000, block.data(), block.size()), size_t(1024));
            QVERIFY(block == bus);
            QCOMPARE(model.bulk_read(0x800000, block.data(), block.size()), size_t(0));
        } else {
            QCOMPARE(model.bulk_read(0xC00000, block.data(), block.size()), size_t(1024));
            QVERIFY(block == bus);
            QCOMPARE(model.bulk_read(0xFFFC00, block.data(), 4096), size_t(1024)); // the file ends
        }
    }
}

void TestSnesCartridge::malformed_blocks_are_reported()
{
    sim::SnesCartridge cart(sim::snes_board(sim::SnesBoardType::LoRom), offset_image(MiB), 8 * KiB);
    sim::SnesCartridgeModel model(cart, 400);
    std::vector<uint8_t> answer(8192);
    auto block = [](uint8_t command, std::initializer_list<std::pair<int, uint8_t>> fields) {
        std::vector<uint8_t> b(512, 0);
        b[0] = 0x5A;
        b[1] = 0x0F;
        b[2] = command;
        for (const auto &f : fields)
            b[size_t(f.first)] = f.second;
        return b;
    };
    // The lengths read little-endian: bytes 6 and 7 of the first case give 0x0801 = 2049, and
    // bytes 8 and 9 of the third give 0x01F3 = 499.
    const std::vector<uint8_t> cases[] = {
        block(0x02, {{3, 0x00}, {4, 0x80}, {6, 0x01}, {7, 0x08}}), // 2049 bytes
        block(0x09, {{6, 0x70}, {8, 0x00}, {9, 0x00}}),            // length 0
        block(0x0A, {{6, 0x70}, {8, 0xF3}, {9, 0x01}}),            // 499 bytes
        block(0x03, {{4, 0x48}, {6, 0x01}}),                       // byte 6 set
        block(0x07, {}),                                           // no such command
    };
    // The log is cleared before each case, so each case must log exactly one violation. The model
    // still returns true for every case, meaning it takes even malformed blocks.
    for (const auto &b : cases) {
        model.clear_log();
        QVERIFY(model.command(b.data(), b.size(), answer));
        QCOMPARE(model.violations().size(), size_t(1));
    }
    // The same block with byte 1 set to 0x0E is declined outright, leaving it to another model.
    std::vector<uint8_t> nes = block(0x01, {});
    nes[1] = 0x0E;
    QVERIFY(!model.command(nes.data(), nes.size(), answer));
}

QTEST_APPLESS_MAIN(TestSnesCartridge)
#include "tst_snes_cartridge.moc"
