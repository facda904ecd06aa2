// The simulated NES boards and the reader's NES/FC firmware on their own, driven with hand-built
// command blocks through the reader's file backend: bank switching, PRG-RAM, mirroring, flash
// chips, the bulk-block cipher below 403, the block checks, DUMP.ROM and the failure knobs.

#include "device/blowfish.h"
#include "tests/sim/little_endian.h"
#include "tests/sim/nes/nes_firmware_model.h"
#include "tests/sim/random_bytes.h"
#include "tests/sim/sim_block_check.h"
#include "tests/sim/sim_reader.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

constexpr size_t KiB = 1024;

// One bus write; the tests use it for mapper registers, flash cycles and 0x13 list entries.
struct BusWrite {
    uint16_t address;
    uint8_t value;
};
using Writes = std::vector<BusWrite>;

// A bus address and the chip offset that must appear there.
struct BankCheck {
    uint16_t address;
    uint32_t offset;
};
using Checks = std::vector<BankCheck>;

using Bytes = std::vector<uint8_t>;

} // namespace

// Registered so the Writes and Checks columns can pass through QTest::addColumn and QFETCH; the
// macro has to stand at global scope, hence the break in the anonymous namespace.
Q_DECLARE_METATYPE(Writes)
Q_DECLARE_METATYPE(Checks)

namespace {

using sim::bytes_of;
using sim::NesBoardType;
using sim::NesMirroring;

Writes join(std::initializer_list<Writes> parts)
{
    // Concatenates the parts in order, so register sequences run as listed.
    Writes all;
    for (const Writes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The MMC1 serial port: five writes, bit 0 first, the last one's address picks the register.
Writes mmc1(uint16_t address, uint8_t value)
{
    // Bits above bit 4 are never sent: mmc1(0xE000, 2) writes 0, 1, 0, 0, 0, all to 0xE000.
    Writes w;
    for (int bit = 0; bit < 5; ++bit)
        w.push_back({address, uint8_t(value >> bit & 1)});
    return w;
}

// A write with bit 7 set; the rows that use it expect the shift register to start over.
const Writes mmc1_reset{{0x8000, 0x80}};

// Every 4-byte word holds its own offset, little-endian.
Bytes offset_image(size_t size)
{
    Bytes image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = uint8_t((i & ~size_t(3)) >> (8 * (i & 3)));
    return image;
}

// An NES command block, not yet framed.
Bytes block(uint8_t command, uint16_t address, uint16_t length, const Bytes &payload = {}, uint8_t entries = 0)
{
    // Byte 1 is system 0x0E, byte 2 the command, byte 3 the list entries, bytes 4-5 the address
    // and 8-9 the length (little-endian), and the payload starts at byte 12; every other byte
    // stays zero, which the refusal rows rely on when they set single bytes.
    Bytes b(512, 0);
    b[1] = 0x0E;
    b[2] = command;
    b[3] = entries;
    b[4] = uint8_t(address);
    b[5] = uint8_t(address >> 8);
    b[8] = uint8_t(length);
    b[9] = uint8_t(length >> 8);
    std::copy(payload.begin(), payload.end(), b.begin() + 12);
    return b;
}

Bytes list_payload(const Writes &writes)
{
    Bytes p;
    for (const BusWrite &w : writes)
        p.insert(p.end(), {uint8_t(w.address), uint8_t(w.address >> 8), w.value, 0});
    return p;
}

Bytes join_bytes(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes with(Bytes b, size_t at, uint8_t value)
{
    // Copies the block with one byte changed, for the malformed rows.
    b[at] = value;
    return b;
}

sim::NesCartridgeContents contents(size_t prg, size_t chr, size_t prg_ram = 0,
                                   NesMirroring mirroring = NesMirroring::Vertical)
{
    sim::NesCartridgeContents c;
    // Offset images in both chips let bank checks read chip offsets back.
    c.prg = offset_image(prg);
    c.chr = offset_image(chr);
    c.prg_ram_size = prg_ram;
    c.mirroring = mirroring;
    return c;
}

sim::NesCartridgeContents flash_contents(uint8_t fill)
{
    sim::NesCartridgeContents c;
    // Fixed 32 KiB PRG and 8 KiB CHR filled with one value, so a programmed or erased byte stands
    // out.
    c.prg.assign(32 * KiB, fill);
    c.chr.assign(8 * KiB, fill);
    return c;
}

// A reader with the NES firmware and one cartridge, and the client's side of the file channel.
struct Rig {
    sim::Reader reader;
    sim::NesCartridge cart;
    // Declared after cart, so cart is built before the firmware receives it; moving this member
    // above cart would hand over an unbuilt cartridge.
    sim::NesFirmwareModel firmware{cart};

    Rig(NesBoardType type, sim::NesCartridgeContents c, int version = 403)
        : cart(sim::nes_board(type), std::move(c))
    {
        // The version goes into the device label; rows switch behaviour between 402 and 403 only
        // through it.
        reader.set_device_label("NES_PCB02_FW" + std::to_string(version));
        reader.attach(firmware);
    }

    void send(std::initializer_list<Bytes> blocks)
    {
        Bytes write;
        // Each block is copied because the list's elements are const and frame_block is handed a
        // writable pointer.
        for (Bytes b : blocks) {
            sim::frame_block(b.data());
            write.insert(write.end(), b.begin(), b.end());
        }
        // All blocks go in one write of CMD.CMD; a failed QCOMPARE here returns from send only,
        // though the test is still marked failed.
        QCOMPARE(reader.write_file(sim::Reader::device_root() + "CMD.CMD", write.data(), write.size()),
                 int64_t(write.size()));
    }

    // 0x13 in its write-only form.
    void write_list(const Writes &writes)
    {
        // Sends 124 entries per block, so 300 writes go out as 124, 124 and 52; the do-while still
        // sends one empty block for an empty list, which short_read uses.
        size_t at = 0;
        do {
            const Writes part(writes.begin() + long(at), writes.begin() + long(std::min(at + 124, writes.size())));
            // Address 0 with length 1 is the write-only form; the entry count goes in byte 3.
            send({block(0x13, 0, 1, list_payload(part), uint8_t(part.size()))});
            at += 124;
        } while (at < writes.size());
    }

    Bytes read(const char *file, uint64_t offset, size_t length)
    {
        Bytes out(length);
        const int64_t n = reader.read_uncached(sim::Reader::device_root() + file, out.data(), length, offset);
        // A failed read (negative count) gives an empty result and a short one is trimmed, so
        // callers compare sizes too.
        out.resize(size_t(std::max<int64_t>(n, 0)));
        return out;
    }
    // The answers of read commands are read back from the start of T-DRIVER.DMP.
    Bytes answer(size_t length) { return read("T-DRIVER.DMP", 0, length); }
    Bytes dump(uint64_t offset, size_t length) { return read("DUMP.ROM", offset, length); }

    // The offset word of an offset image seen at `address` of DUMP.ROM.
    uint32_t offset_at(uint16_t address)
    {
        const Bytes b = dump(address, 4);
        // A short dump gives ~0u, which no offset-image check expects.
        return b.size() == 4 ? sim::le32(b.data()) : ~0u;
    }
};

const uint16_t prg_unlock1 = 0xD555, prg_unlock2 = 0xAAAA;
const uint16_t chr_unlock1 = 0x0555, chr_unlock2 = 0x02AA;

Bytes flash_configure()
{
    // Four entries, each an address in little-endian followed by two zero bytes, in the order PRG
    // unlock 1, PRG unlock 2, CHR unlock 1, CHR unlock 2, which flash_unlock is compared against.
    return block(0x0B, 0, 0, {uint8_t(prg_unlock1), uint8_t(prg_unlock1 >> 8), 0, 0, uint8_t(prg_unlock2),
                              uint8_t(prg_unlock2 >> 8), 0, 0, uint8_t(chr_unlock1), uint8_t(chr_unlock1 >> 8),
                              0, 0, uint8_t(chr_unlock2), uint8_t(chr_unlock2 >> 8)});
}

Writes program_prg(uint16_t address, uint8_t value)
{
    // Unlock, unlock, program command, then the data cycle; erase_completes_after_polls builds the
    // CHR form the same way from the chr_unlock addresses.
    return {{prg_unlock1, 0xAA}, {prg_unlock2, 0x55}, {prg_unlock1, 0xA0}, {address, value}};
}

Writes erase_sequence(uint16_t unlock1, uint16_t unlock2)
{
    // Six cycles ending in 0x10; flash_sequences expects one full run to count one erase and the
    // first five cycles none.
    return {{unlock1, 0xAA}, {unlock2, 0x55}, {unlock1, 0x80}, {unlock1, 0xAA}, {unlock2, 0x55}, {unlock1, 0x10}};
}

// Single writes, one block each: 0x06 in CPU space, 0x08 in PPU space.
void send_singles(Rig &rig, uint8_t command, const Writes &writes)
{
    for (const BusWrite &w : writes)
        rig.send({block(command, w.address, 1, {w.value})});
}

} // namespace

class TestNesCartridge : public QObject {
    Q_OBJECT

private slots:
    void bank_switching_data();
    void bank_switching();
    void prg_ram_enable_data();
    void prg_ram_enable();
    void mirroring_answers_data();
    void mirroring_answers();
    void flash_sequences_data();
    void flash_sequences();
    void erase_completes_after_polls_data();
    void erase_completes_after_polls();
    void bulk_blocks_decipher_below_403_data();
    void bulk_blocks_decipher_below_403();
    void malformed_blocks_are_refused_data();
    void malformed_blocks_are_refused();
    void dump_file_splits_ppu_and_cpu_space_data();
    void dump_file_splits_ppu_and_cpu_space();
    void large_mmc3_cartridge_reads_whole();
    void short_read_data();
    void short_read();
    void failed_mirroring_and_dropped_block();
};

void TestNesCartridge::bank_switching_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("prg_kib");
    QTest::addColumn<int>("chr_kib");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<Checks>("checks");

    const int nrom = int(NesBoardType::Nrom), mmc1b = int(NesBoardType::Mmc1);
    const int mmc3 = int(NesBoardType::Mmc3), gxrom = int(NesBoardType::Gxrom);
    // 16 KiB of PRG shows at both 0x8000 and 0xC000, so 0xE004 is chip offset 0x2004.
    QTest::newRow("NROM 16 KiB mirrored") << nrom << 16 << 8 << Writes{}
                                          << Checks{{0x8000, 0}, {0xC000, 0}, {0xE004, 0x2004}, {0x1000, 0x1000}};
    QTest::newRow("NROM 32 KiB") << nrom << 32 << 8 << Writes{} << Checks{{0xC000, 0x4000}, {0xFFFC, 0x7FFC}};
    // Power-on: 32 KiB mode with bank 7 (6-7 shown), CHR bank 5 in 8 KiB mode (4-5).
    QTest::newRow("MMC1 power-on")
        << mmc1b << 128 << 32 << Writes{}
        << Checks{{0x8000, 0x18000}, {0xC000, 0x1C000}, {0x0000, 0x4000}, {0x1000, 0x5000}};
    // 16 KiB bank 2 lands at 0x8000 (2 × 0x4000), while 0xC000 keeps the last bank, 0x1C000.
    QTest::newRow("MMC1 reset, PRG bank 2") << mmc1b << 128 << 32 << join({mmc1_reset, mmc1(0xE000, 2)})
                                            << Checks{{0x8000, 0x8000}, {0xC000, 0x1C000}};
    // Without the reset the three bits left in the shift register complete it after two writes.
    QTest::newRow("MMC1 no reset lands wrong") << mmc1b << 128 << 32 << mmc1(0xE000, 2)
                                               << Checks{{0x8000, 0x10000}, {0xC000, 0x14000}};
    // After the second reset, value 3 puts bank 3 (0xC000) at 0x8000, untouched by the two bits
    // written before.
    QTest::newRow("MMC1 reset drops half-shifted bits")
        << mmc1b << 128 << 32 << join({mmc1_reset, {{0xE000, 1}, {0xE000, 1}}, mmc1_reset, mmc1(0xE000, 3)})
        << Checks{{0x8000, 0xC000}};
    // Control 0x0A has bits 2-3 equal to 2: 0x8000 stays on bank 0 and bank 5 shows at 0xC000
    // (0x14000).
    QTest::newRow("MMC1 PRG mode 2")
        << mmc1b << 128 << 32 << join({mmc1_reset, mmc1(0x8000, 0x0A), mmc1(0xE000, 5)})
        << Checks{{0x8000, 0}, {0xC000, 0x14000}};
    // Control 0x1E sets bit 4 for 4 KiB CHR banks: bank 3 shows at 0x0000 and bank 5 at 0x1000.
    QTest::newRow("MMC1 CHR 4 KiB banks")
        << mmc1b << 128 << 32 << join({mmc1_reset, mmc1(0x8000, 0x1E), mmc1(0xA000, 3), mmc1(0xC000, 5)})
        << Checks{{0x0000, 0x3000}, {0x1000, 0x5000}};
    // Control 0x0E clears bit 4, so value 3 picks the 8 KiB pair 2-3 and its low bit is not used.
    QTest::newRow("MMC1 CHR 8 KiB bank") << mmc1b << 128 << 32
                                         << join({mmc1_reset, mmc1(0x8000, 0x0E), mmc1(0xA000, 3)})
                                         << Checks{{0x0000, 0x2000}, {0x1000, 0x3000}};
    // Power-on: PRG mode 1 (R6 at 0xC000), CHR inverted (R2 at PPU 0x0000, R0 at 0x1000).
    QTest::newRow("MMC3 power-on") << mmc3 << 512 << 256 << Writes{}
                                   << Checks{{0x8000, 0x7C000}, {0xA000, 0x4000}, {0xC000, 0x16000},
                                             {0xE000, 0x7E000}, {0x0000, 0x8400}, {0x1000, 0x2800}};
    // Bank-select values 0x06 and 0x07 clear bits 6 and 7, leaving PRG mode 0 and uninverted CHR:
    // R6 = 5 gives 0xA000 and R7 = 9 gives 0x12000, while the CHR checks show the power-on values
    // R0 = 10, R1 = 28, R2 = 33 and R5 = 7 in 1 KiB units.
    QTest::newRow("MMC3 PRG mode 0") << mmc3 << 512 << 256
                                     << Writes{{0x8000, 0x06}, {0x8001, 0x05}, {0x8000, 0x07}, {0x8001, 0x09}}
                                     << Checks{{0x8000, 0xA000}, {0xA000, 0x12000}, {0xC000, 0x7C000},
                                               {0xE000, 0x7E000}, {0x0000, 0x2800}, {0x0400, 0x2C00},
                                               {0x0800, 0x7000}, {0x1000, 0x8400}, {0x1C00, 0x1C00}};
    // R0 = 4, set through select 0x80, shows 1 KiB banks 4 and 5 at PPU 0x1000, and R2 = 0xF0
    // shows 0x3C000 at 0x0000.
    QTest::newRow("MMC3 CHR inverted") << mmc3 << 512 << 256
                                       << Writes{{0x8000, 0x80}, {0x8001, 0x04}, {0x8000, 0x82}, {0x8001, 0xF0}}
                                       << Checks{{0x1000, 0x1000}, {0x1400, 0x1400}, {0x0000, 0x3C000}};
    // 0x9FFE is even and 0x9FFF odd, so they act as 0x8000 and 0x8001.
    QTest::newRow("MMC3 registers mirror in their 8 KiB") << mmc3 << 512 << 256
                                                          << Writes{{0x9FFE, 0x06}, {0x9FFF, 0x05}}
                                                          << Checks{{0x8000, 0xA000}};
    // 128 KiB holds 16 banks of 8 KiB, so R6 = 0x12 (18) wraps to bank 2, 0x4000.
    QTest::newRow("MMC3 bank past the chip wraps") << mmc3 << 128 << 128 << Writes{{0x8000, 0x06}, {0x8001, 0x12}}
                                                   << Checks{{0x8000, 0x4000}, {0xE000, 0x1E000}};
    QTest::newRow("GxROM power-on") << gxrom << 128 << 32 << Writes{}
                                    << Checks{{0x8000, 0x18000}, {0xFFFC, 0x1FFFC}, {0x0000, 0x4000}};
    // 0x21 holds PRG bank 2 in bits 4-5 (0x10000) and CHR bank 1 in bits 0-1 (0x2000), written at
    // 0xFFFF rather than a register address.
    QTest::newRow("GxROM latch anywhere") << gxrom << 128 << 32 << Writes{{0xFFFF, 0x21}}
                                          << Checks{{0x8000, 0x10000}, {0x0000, 0x2000}, {0x1FFC, 0x3FFC}};
}

void TestNesCartridge::bank_switching()
{
    QFETCH(int, board);
    QFETCH(int, prg_kib);
    QFETCH(int, chr_kib);
    QFETCH(Writes, writes);
    QFETCH(Checks, checks);

    // Each check reads four bytes of DUMP.ROM at the bus address, which needs the default version
    // 403; an empty refused list confirms that the register writes were taken.
    Rig rig(NesBoardType(board), contents(size_t(prg_kib) * KiB, size_t(chr_kib) * KiB));
    rig.write_list(writes);
    for (const BankCheck &c : checks)
        QCOMPARE(rig.offset_at(c.address), c.offset);
    QVERIFY(rig.firmware.refused().empty());
}

void TestNesCartridge::prg_ram_enable_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");

    // MMC1 RAM follows bit 4 of the 0xE000 register (clear enables it); MMC3's 0xA001 takes bit 7
    // to enable it and bit 6 to protect it from writes.
    const int mmc1b = int(NesBoardType::Mmc1), mmc3 = int(NesBoardType::Mmc3);
    QTest::newRow("MMC1 power-on: disabled") << mmc1b << Writes{} << false << false;
    QTest::newRow("MMC1 bit 4 clear") << mmc1b << join({mmc1_reset, mmc1(0xE000, 0x00)}) << true << true;
    QTest::newRow("MMC1 bit 4 set") << mmc1b << join({mmc1_reset, mmc1(0xE000, 0x10)}) << false << false;
    QTest::newRow("MMC3 power-on: disabled") << mmc3 << Writes{} << false << false;
    QTest::newRow("MMC3 enabled") << mmc3 << Writes{{0xA001, 0x80}} << true << true;
    QTest::newRow("MMC3 write-protected") << mmc3 << Writes{{0xA001, 0xC0}} << true << false;
    QTest::newRow("MMC3 protect without enable") << mmc3 << Writes{{0xA001, 0x40}} << false << false;
}

void TestNesCartridge::prg_ram_enable()
{
    QFETCH(int, board);
    QFETCH(Writes, writes);
    QFETCH(bool, readable);
    QFETCH(bool, writable);

    Rig rig(NesBoardType(board), contents(128 * KiB, 128 * KiB, 8 * KiB), 402);
    const Bytes data{0xDE, 0xAD, 0xBE, 0xEF};
    rig.write_list(writes);
    // 0x05 writes four bytes at 0x7100 and 0x04 reads them back; 0x7100 is PRG-RAM offset 0x1100.
    rig.send({block(0x05, 0x7100, 4, data)});
    rig.send({block(0x04, 0x7100, 4)});
    const Bytes stored(rig.cart.prg_ram().bytes().begin() + 0x1100, rig.cart.prg_ram().bytes().begin() + 0x1104);
    QCOMPARE(stored, writable ? data : Bytes(4, 0));
    // A disabled RAM reads as open bus, the high byte of 0x7100.
    QCOMPARE(rig.answer(4), readable ? stored : Bytes(4, 0x71));  // disabled: open bus
}

void TestNesCartridge::mirroring_answers_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("soldered");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("at_2400");  // the nametable byte written at 0x2000 shows there
    QTest::addColumn<bool>("at_2800");

    const int nrom = int(NesBoardType::Nrom), mmc1b = int(NesBoardType::Mmc1);
    const int v = int(NesMirroring::Vertical), h = int(NesMirroring::Horizontal);
    QTest::newRow("NROM vertical") << nrom << v << Writes{} << 0x0A << false << true;
    QTest::newRow("NROM horizontal") << nrom << h << Writes{} << 0x0B << true << false;
    QTest::newRow("GxROM horizontal") << int(NesBoardType::Gxrom) << h << Writes{} << 0x0B << true << false;
    // The MMC rows solder the opposite mirroring to the one answered, so the mapper's setting wins
    // over the board's.
    QTest::newRow("MMC3 power-on") << int(NesBoardType::Mmc3) << v << Writes{} << 0x0B << true << false;
    QTest::newRow("MMC3 vertical") << int(NesBoardType::Mmc3) << h << Writes{{0xA000, 0}} << 0x0A << false << true;
    QTest::newRow("MMC1 power-on") << mmc1b << h << Writes{} << 0x0A << false << true;
    QTest::newRow("MMC1 horizontal") << mmc1b << v << join({mmc1_reset, mmc1(0x8000, 0x0F)}) << 0x0B << true
                                     << false;
    QTest::newRow("MMC1 one-screen") << mmc1b << v << join({mmc1_reset, mmc1(0x8000, 0x0C)}) << 0x0C << true
                                     << true;
}

void TestNesCartridge::mirroring_answers()
{
    QFETCH(int, board);
    QFETCH(int, soldered);
    QFETCH(Writes, writes);
    QFETCH(int, answer);
    QFETCH(bool, at_2400);
    QFETCH(bool, at_2800);

    Rig rig(NesBoardType(board), contents(128 * KiB, 32 * KiB, 0, NesMirroring(soldered)));
    rig.write_list(writes);
    // 0x12 asks for the mirroring and answers one byte.
    rig.send({block(0x12, 0, 0)});
    QCOMPARE(rig.answer(1), Bytes{uint8_t(answer)});
    // 0x08 writes 0x5A to nametable 0x2000 in PPU space, then 0x07 reads it back through 0x2400
    // and 0x2800 to see which nametables share memory.
    rig.send({block(0x08, 0x2000, 1, {0x5A})});
    rig.send({block(0x07, 0x2400, 1)});
    QCOMPARE(rig.answer(1)[0] == 0x5A, at_2400);
    rig.send({block(0x07, 0x2800, 1)});
    QCOMPARE(rig.answer(1)[0] == 0x5A, at_2800);
}

void TestNesCartridge::flash_sequences_data()
{
    QTest::addColumn<Writes>("writes");  // single 0x06 flash writes in CPU space
    QTest::addColumn<int>("byte");       // then PRG chip offset 0x10 reads this
    QTest::addColumn<int>("erases");

    const Writes erase = erase_sequence(prg_unlock1, prg_unlock2);
    QTest::newRow("program") << program_prg(0x8010, 0x12) << 0x12 << 0;
    QTest::newRow("no unlock") << Writes{{0x8010, 0x12}} << 0xFF << 0;
    QTest::newRow("wrong unlock address")
        << Writes{{prg_unlock1, 0xAA}, {0xAAAB, 0x55}, {prg_unlock1, 0xA0}, {0x8010, 0x12}} << 0xFF << 0;
    QTest::newRow("wrong command")
        << Writes{{prg_unlock1, 0xAA}, {prg_unlock2, 0x55}, {prg_unlock1, 0xA1}, {0x8010, 0x12}} << 0xFF << 0;
    QTest::newRow("broken, then a whole sequence")
        << join({{{prg_unlock1, 0xAA}, {0x8000, 0x00}}, program_prg(0x8010, 0x12)}) << 0x12 << 0;
    // After a program sequence, a plain write of 0x00 changes nothing, so the byte keeps 0x3F.
    QTest::newRow("one byte per sequence") << join({program_prg(0x8010, 0x3F), {{0x8010, 0x00}}}) << 0x3F << 0;
    // Programming only clears bits: 0x0F then 0xF0 leave 0x0F & 0xF0 = 0x00.
    QTest::newRow("bits only clear") << join({program_prg(0x8010, 0x0F), program_prg(0x8010, 0xF0)}) << 0x00 << 0;
    QTest::newRow("erase") << join({program_prg(0x8010, 0x00), erase}) << 0xFF << 1;
    // Without the final 0x10 cycle, the byte programmed to 0x00 survives.
    QTest::newRow("erase missing its last cycle")
        << join({program_prg(0x8010, 0x00), Writes(erase.begin(), erase.end() - 1)}) << 0x00 << 0;
}

void TestNesCartridge::flash_sequences()
{
    QFETCH(Writes, writes);
    QFETCH(int, byte);
    QFETCH(int, erases);

    Rig rig(NesBoardType::Flash, flash_contents(0xFF));
    // Zero polls let an erase end at once, so the byte read right after shows its result.
    rig.cart.prg().set_erase_polls(0);
    send_singles(rig, 0x06, writes);
    // Bus 0x8010 is PRG chip offset 0x10.
    QCOMPARE(int(rig.cart.prg().bytes()[0x10]), byte);
    QCOMPARE(rig.cart.prg().erases(), erases);
    QCOMPARE(rig.cart.chr().bytes(), Bytes(8 * KiB, 0xFF));  // the CHR chip heard none of it
}

void TestNesCartridge::erase_completes_after_polls_data()
{
    QTest::addColumn<bool>("chr");
    QTest::addColumn<int>("polls");
    QTest::newRow("PRG at once") << false << 0;
    QTest::newRow("PRG after 3") << false << 3;
    QTest::newRow("PRG never") << false << int(sim::NesMemory::never);
    QTest::newRow("CHR after 2") << true << 2;
    QTest::newRow("CHR never") << true << int(sim::NesMemory::never);
}

void TestNesCartridge::erase_completes_after_polls()
{
    QFETCH(bool, chr);
    QFETCH(int, polls);

    // A zero fill tells erased 0xFF bytes apart from the old contents.
    Rig rig(NesBoardType::Flash, flash_contents(0x00));
    sim::NesMemory &chip = chr ? rig.cart.chr() : rig.cart.prg();
    chip.set_erase_polls(polls);
    if (chr)
        send_singles(rig, 0x08, erase_sequence(chr_unlock1, chr_unlock2));
    else
        send_singles(rig, 0x06, erase_sequence(prg_unlock1, prg_unlock2));
    const uint16_t at = chr ? 0x0100 : 0x9000;
    int busy_reads = 0;
    // Each DUMP.ROM read that still shows the old zeros counts as busy; the loop stops at 20
    // reads, which is what the never rows expect.
    while (busy_reads < 20 && rig.dump(at, 16) == Bytes(16, 0x00))
        ++busy_reads;
    // With never, all 20 reads see zeros and the chip is still erasing afterwards.
    QCOMPARE(busy_reads, polls == sim::NesMemory::never ? 20 : polls);
    QCOMPARE(chip.erasing(), polls == sim::NesMemory::never);
    if (polls != sim::NesMemory::never)
        QCOMPARE(rig.dump(at, 16), Bytes(16, 0xFF));
    // Programming waits for the erase to end.
    send_singles(rig, chr ? 0x08 : 0x06,
                 chr ? Writes{{chr_unlock1, 0xAA}, {chr_unlock2, 0x55}, {chr_unlock1, 0xA0}, {0x0000, 0x12}}
                     : program_prg(0x8000, 0x12));
    // A program sequence during an unfinished erase leaves programmed() at 0.
    QCOMPARE(chip.programmed(), polls == sim::NesMemory::never ? 0 : 1);
}

void TestNesCartridge::bulk_blocks_decipher_below_403_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("client_key");  // 0: not enciphered, 1: the reader's key, 2: another key
    QTest::addColumn<bool>("chr");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("arrives");

    // At 403 the block is taken as sent, so enciphered data arrives scrambled; at 402 only the
    // reader's key gives the data back.
    QTest::newRow("402 PRG 498") << 402 << 1 << false << 498 << true;
    QTest::newRow("402 CHR 498") << 402 << 1 << true << 498 << true;
    QTest::newRow("402 PRG 3 bytes, zeros enciphered too") << 402 << 1 << false << 3 << true;
    QTest::newRow("402 plain") << 402 << 0 << false << 498 << false;
    QTest::newRow("402 another key") << 402 << 2 << false << 498 << false;
    QTest::newRow("403 plain") << 403 << 0 << true << 498 << true;
    QTest::newRow("403 enciphered") << 403 << 1 << false << 498 << false;
}

void TestNesCartridge::bulk_blocks_decipher_below_403()
{
    QFETCH(int, version);
    QFETCH(int, client_key);
    QFETCH(bool, chr);
    QFETCH(int, length);
    QFETCH(bool, arrives);

    Rig rig(NesBoardType::Flash, flash_contents(0xFF), version);
    // The two keys differ only in the last byte.
    const sim::Key key{0x3C, 0x91, 0x07, 0xE2, 0x5D, 0xA8, 0x14, 0x6F};
    const sim::Key other{0x3C, 0x91, 0x07, 0xE2, 0x5D, 0xA8, 0x14, 0x70};
    rig.reader.set_block_key(key);
    const Bytes data = sim::random_bytes(size_t(length), 77);
    Bytes b = block(chr ? 0x0A : 0x09, chr ? 0x0000 : 0x8000, uint16_t(length), data);
    // The block is enciphered from byte 12 with the chosen key; the 3-byte row expects the zero
    // padding after the payload to be enciphered along with it.
    if (client_key) {
        set_transport_cipher_key(client_key == 1 ? key.data() : other.data());
        blowfish_encrypt_buffer(b.data() + 12, 8);
    }
    // flash_configure goes first in the same write, so the unlock addresses are set before the
    // 0x09 or 0x0A block; every row expects this configure block to be taken plain.
    rig.send({flash_configure(), b});
    const Bytes &chip = chr ? rig.cart.chr().bytes() : rig.cart.prg().bytes();
    // Only the chip's first length bytes are compared against the data.
    const bool stored = Bytes(chip.begin(), chip.begin() + length) == data;
    QCOMPARE(stored, arrives);
    QCOMPARE(rig.firmware.flash_unlock(),
             (std::array<uint16_t, 4>{prg_unlock1, prg_unlock2, chr_unlock1, chr_unlock2}));
}

void TestNesCartridge::malformed_blocks_are_refused_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("refused");

    const Bytes entry{0x00, 0x60, 0x77, 0x00};  // write 0x77 to 0x6000
    Bytes list124;
    // 124 entries take 496 bytes, bytes 12-507.
    for (int i = 0; i < 124; ++i)
        list124.insert(list124.end(), entry.begin(), entry.end());
    // The rows accept lengths 1-2048 for the reads 0x04, 0x07 and 0x13, 1-498 for the bulk writes
    // 0x05 and 0x0A, and exactly 1 for 0x06 and 0x08; they allow at most 124 list entries, no
    // length for 0x0B and no address for 0x12.
    const Bytes read = block(0x04, 0x8000, 16), bulk = block(0x05, 0x6000, 2, {0x77, 0x77});
    QTest::newRow("0x04 2048") << bytes_of(block(0x04, 0x8000, 2048)) << false;
    QTest::newRow("0x05 498") << bytes_of(block(0x05, 0x6000, 498, Bytes(498, 0x77))) << false;
    QTest::newRow("0x06 single") << bytes_of(block(0x06, 0x6000, 1, {0x77})) << false;
    QTest::newRow("0x13 124 entries, read 2048") << bytes_of(block(0x13, 0x8000, 2048, list124, 124)) << false;
    QTest::newRow("0x0B") << bytes_of(flash_configure()) << false;
    QTest::newRow("0x04 length 0") << bytes_of(block(0x04, 0x8000, 0)) << true;
    QTest::newRow("0x04 2049") << bytes_of(block(0x04, 0x8000, 2049)) << true;
    QTest::newRow("0x07 2049") << bytes_of(block(0x07, 0x0000, 2049)) << true;
    QTest::newRow("0x05 length 0") << bytes_of(block(0x05, 0x6000, 0)) << true;
    // Only the length field says 499; the payload still fits in 498 bytes.
    QTest::newRow("0x05 499") << bytes_of(block(0x05, 0x6000, 499, Bytes(498, 0x77))) << true;
    QTest::newRow("0x06 length 2") << bytes_of(block(0x06, 0x6000, 2, {0x77})) << true;
    QTest::newRow("0x08 length 0") << bytes_of(block(0x08, 0x2000, 0)) << true;
    QTest::newRow("0x0A 499") << bytes_of(block(0x0A, 0x0000, 499, Bytes(498, 0x77))) << true;
    QTest::newRow("0x0B with a length") << bytes_of(with(flash_configure(), 8, 16)) << true;
    QTest::newRow("0x0B high half set") << bytes_of(with(flash_configure(), 14, 1)) << true;
    QTest::newRow("0x12 with an address") << bytes_of(block(0x12, 0x0001, 0)) << true;
    QTest::newRow("0x13 125 entries") << bytes_of(block(0x13, 0x8000, 16, list124, 125)) << true;
    QTest::newRow("0x13 length 0") << bytes_of(block(0x13, 0x8000, 0, entry, 1)) << true;
    QTest::newRow("0x13 entry's fourth byte") << bytes_of(block(0x13, 0, 1, {0x00, 0x60, 0x77, 0x01}, 1)) << true;
    // Byte 14 lies past the two data bytes that length 2 covers.
    QTest::newRow("data past the length") << bytes_of(with(bulk, 14, 0x77)) << true;
    QTest::newRow("entries byte on a read") << bytes_of(with(read, 3, 1)) << true;
    QTest::newRow("header byte 6") << bytes_of(with(read, 6, 1)) << true;
    QTest::newRow("header byte 11") << bytes_of(with(bulk, 11, 1)) << true;
    QTest::newRow("unknown command 0x0C") << bytes_of(block(0x0C, 0x8000, 16)) << true;
}

void TestNesCartridge::malformed_blocks_are_refused()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, refused);

    Rig rig(NesBoardType::Nrom, contents(32 * KiB, 8 * KiB, 8 * KiB));
    // A preset answer of 0xEE shows that a refused read leaves the answer untouched.
    rig.reader.set_answer(Bytes(2048, 0xEE));
    rig.send({Bytes(sent.begin(), sent.end())});
    QCOMPARE(rig.firmware.refused().size(), size_t(refused ? 1 : 0));
    // Refused blocks are still logged, one record per block.
    QCOMPARE(rig.firmware.commands().size(), size_t(1));
    if (refused) {
        QCOMPARE(rig.answer(2048), Bytes(2048, 0xEE));
        // PRG-RAM offset 0 is bus 0x6000, which the accepted write rows would change.
        QCOMPARE(rig.cart.prg_ram().bytes()[0], uint8_t(0));
        QVERIFY(!rig.firmware.refused()[0].refusal.empty());
    }
}

void TestNesCartridge::dump_file_splits_ppu_and_cpu_space_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("delivered");

    // The DUMP.ROM file offset is the address: PPU space below 0x4000, CPU space from 0x4000 up to
    // the 64 KiB end.
    QTest::newRow("pattern tables") << 403 << 0x0000 << 0x2000 << 0x2000;
    QTest::newRow("CHR into nametables") << 403 << 0x1FF0 << 0x40 << 0x40;
    QTest::newRow("nametables into CPU space") << 403 << 0x3F00 << 0x200 << 0x200;
    QTest::newRow("PRG-RAM into PRG") << 403 << 0x7F00 << 0x200 << 0x200;
    QTest::newRow("the whole file") << 403 << 0x0000 << 0x10000 << 0x10000;
    // 0xFFF0 plus 0x100 runs past 0x10000, so only 0x10 bytes arrive.
    QTest::newRow("the file ends at 64 KiB") << 403 << 0xFFF0 << 0x100 << 0x10;
    QTest::newRow("past the end") << 403 << 0x10000 << 0x100 << 0;
    QTest::newRow("below 403 nothing") << 402 << 0x8000 << 0x100 << 0;
}

void TestNesCartridge::dump_file_splits_ppu_and_cpu_space()
{
    QFETCH(int, version);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(int, delivered);

    // NROM, vertical: nametable RAM at 0x2000 and 0x2800, PRG-RAM at 0x6000, open bus between.
    Rig rig(NesBoardType::Nrom, contents(32 * KiB, 8 * KiB, 8 * KiB), version);
    rig.cart.nametables() = sim::random_bytes(2 * KiB, 5);
    rig.cart.prg_ram().bytes() = sim::random_bytes(8 * KiB, 6);
    const Bytes prg = rig.cart.prg().bytes(), chr = rig.cart.chr().bytes();
    const Bytes nametables = rig.cart.nametables(), ram = rig.cart.prg_ram().bytes();
    auto expected = [&](uint32_t a) -> uint8_t {
        if (a < 0x2000)
            return chr[a];
        if (a < 0x4000)
            return nametables[(a - 0x2000) & 0x7FF];
        if (a < 0x6000)
            return uint8_t(a >> 8);
        return a < 0x8000 ? ram[a - 0x6000] : prg[a - 0x8000];
    };
    const Bytes got = rig.dump(uint64_t(offset), size_t(length));
    QCOMPARE(got.size(), size_t(delivered));
    for (size_t i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected(uint32_t(offset) + uint32_t(i)));
}

void TestNesCartridge::large_mmc3_cartridge_reads_whole()
{
    // 512 KiB PRG in 8 KiB banks through R6 at 0x8000; 256 KiB CHR in 2 KiB banks through R0 at PPU
    // 0x0000, each bank switched and read in one 0x13 transaction.
    sim::NesCartridgeContents c;
    c.prg = sim::random_bytes(512 * KiB, 1);
    c.chr = sim::random_bytes(256 * KiB, 2);
    Rig rig(NesBoardType::Mmc3, c);
    Bytes prg, chr;
    // 64 banks of 8 KiB cover the 512 KiB of PRG, each read through DUMP.ROM after setting R6.
    for (int bank = 0; bank < 64; ++bank) {
        rig.write_list({{0x8000, 0x06}, {0x8001, uint8_t(bank)}});
        const Bytes piece = rig.dump(0x8000, 8 * KiB);
        prg.insert(prg.end(), piece.begin(), piece.end());
    }
    for (int bank = 0; bank < 128; ++bank) {
        // R0 selects 2 KiB CHR banks in 1 KiB units, so bank n is number 2n; 128 of them cover 256
        // KiB.
        rig.send({block(0x13, 0x0000, 2048, list_payload({{0x8000, 0x00}, {0x8001, uint8_t(2 * bank)}}), 2)});
        const Bytes piece = rig.answer(2048);
        chr.insert(chr.end(), piece.begin(), piece.end());
    }
    QVERIFY(prg == c.prg);
    QVERIFY(chr == c.chr);
    // The cartridge's image is PRG followed by CHR.
    QVERIFY(rig.cart.rom_image() == join_bytes(c.prg, c.chr));
    const sim::NesImageFacts facts = rig.cart.facts();
    // MMC3 is mapper 4 in the image facts.
    QCOMPARE(facts.mapper, 4);
    QCOMPARE(facts.prg_size, 512 * KiB);
    QCOMPARE(facts.chr_size, 256 * KiB);
    QVERIFY(rig.firmware.refused().empty());
}

void TestNesCartridge::short_read_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("command");  // 0: DUMP.ROM
    QTest::newRow("DUMP.ROM") << 403 << 0;
    QTest::newRow("0x04 answer") << 402 << 0x04;
    QTest::newRow("0x07 answer") << 402 << 0x07;
    QTest::newRow("0x13 answer") << 403 << 0x13;
}

void TestNesCartridge::short_read()
{
    QFETCH(int, version);
    QFETCH(int, command);

    Rig rig(NesBoardType::Nrom, contents(32 * KiB, 8 * KiB), version);
    // The expected sizes below show read number 1, the second, cut to 100 bytes and the next read
    // whole again.
    rig.firmware.short_read(1, 100);
    const uint16_t address = command == 0x07 ? 0x0000 : 0x8000;
    std::vector<size_t> sizes;
    for (int i = 0; i < 3; ++i) {
        rig.write_list({});  // the write-only 0x13 is no read
        if (command)
            rig.send({block(uint8_t(command), address, 512)});
        // The DUMP.ROM row reads through the file; the other rows read the command's answer.
        sizes.push_back(command ? rig.answer(512).size() : rig.dump(address, 512).size());
    }
    QCOMPARE(sizes, (std::vector<size_t>{512, 100, 512}));
}

void TestNesCartridge::failed_mirroring_and_dropped_block()
{
    Rig rig(NesBoardType::Nrom, contents(32 * KiB, 8 * KiB, 8 * KiB));
    // While mirroring fails, the 0x12 answer comes back empty.
    rig.firmware.fail_mirroring();
    rig.send({block(0x12, 0, 0)});
    QCOMPARE(rig.answer(1024).size(), size_t(0));
    rig.firmware.fail_mirroring(false);
    rig.send({block(0x12, 0, 0)});
    // NROM soldered vertical answers 0x0A.
    QCOMPARE(rig.answer(1), Bytes{0x0A});

    // The second of three bulk blocks in one write is lost; the next write is whole again.
    rig.firmware.drop_bulk_block(1);
    // The blocks go to RAM offsets 0, 498 and 996; the dropped second block leaves its 498 bytes
    // zero.
    rig.send({block(0x05, 0x6000, 498, Bytes(498, 0x11)), block(0x05, 0x6000 + 498, 498, Bytes(498, 0x22)),
              block(0x05, 0x6000 + 996, 498, Bytes(498, 0x33))});
    // 0x7000 is RAM offset 0x1000.
    rig.send({block(0x05, 0x7000, 2, {0x44, 0x44})});
    const Bytes &ram = rig.cart.prg_ram().bytes();
    QCOMPARE(Bytes(ram.begin(), ram.begin() + 498), Bytes(498, 0x11));
    QCOMPARE(Bytes(ram.begin() + 498, ram.begin() + 996), Bytes(498, 0x00));
    QCOMPARE(Bytes(ram.begin() + 996, ram.begin() + 1494), Bytes(498, 0x33));
    QCOMPARE(ram[0x1000], uint8_t(0x44));
    const auto records = rig.firmware.commands();
    // Exactly one record carries the dropped flag.
    QCOMPARE(int(std::count_if(records.begin(), records.end(), [](const auto &r) { return r.dropped; })), 1);
}

QTEST_APPLESS_MAIN(TestNesCartridge)
#include "tst_nes_cartridge.moc"
