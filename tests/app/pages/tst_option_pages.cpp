/*
 * Tests the option pages that set_zurazi builds in Settings for each system. It checks the labels,
 * current texts, item counts and installed function slots right after the build, and the values
 * the getter slots return after combo picks. It also covers the selector slots that choose an item
 * by value, and the refill of the RAM size combo when the type changes. Each test gets a new
 * parent window and Settings in init. The mapper folder points at a subfolder that is never
 * created, so the NES page has no scripts. Expected results are '|' joined strings, in the form
 * the probe helpers return.
 */
#include "app/pages/mapper_list.h"
#include "app/pages/sfc_page.h"
#include "app/settings.h"
#include "app/system_table.h"
#include "tests/app/settings_probe.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Gives the order of the getter slots in read_getter's array and of the values column in
// page_after_build_data; the two must stay in step.
enum Getter { RomSize, MmcType, RamType, RamSize, Verify };

// An empty slot reads as -1 through probe::read_slot, as the values column expects.
int read_getter(const Settings &s, Getter g)
{
    const Settings::Getter getters[] = {s.rom_size_fn, s.mmc_type_fn, s.ram_type_fn, s.ram_size_fn, s.verify_fn};
    return probe::read_slot(getters[g]);
}

// Runs "rom_size=1,ram_type=2" through the selector slots, in order.
void run_selectors(const Settings &s, const QString &calls)
{
    for (const QString &call : calls.split(',')) {
        const QStringList parts = call.split('=');
        // Each entry is name=value, and the value goes to the selector as an int.
        const int value = parts[1].toInt();
        const QString slot = parts[0];
        // Any name other than the first three picks the RAM size selector.
        Settings::Selector selector = slot == "rom_size"   ? s.select_rom_size_fn
                                      : slot == "mmc_type" ? s.select_mmc_type_fn
                                      : slot == "ram_type" ? s.select_ram_type_fn
                                                           : s.select_ram_size_fn;
        // A page without that selector fails here, naming the call.
        QVERIFY2(selector, qPrintable(call));
        selector(value);
    }
}

} // namespace

class TestOptionPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void page_after_build_data();
    void page_after_build();
    void getters_return_values_data();
    void getters_return_values();
    void selectors_pick_by_value_data();
    void selectors_pick_by_value();
    void type_change_refills_sizes_data();
    void type_change_refills_sizes();
    void user_changing_type_refills_sizes();
    void sfc_mmc_type_change_touches_nothing_else();

private:
    // One temporary directory serves the whole run, valid from initTestCase on.
    QTemporaryDir folder;
    std::unique_ptr<QWidget> window;
    Settings *settings = nullptr;
};

void TestOptionPages::initTestCase()
{
    QVERIFY(folder.isValid());
    // The subfolder is never created, so every page builds with an empty mapper list.
    set_mapper_folder(folder.path() + "/no-mapper-folder/");
}

void TestOptionPages::init()
{
    window = std::make_unique<QWidget>();
    settings = new Settings(window.get());
}

void TestOptionPages::cleanup()
{
    // settings is not deleted separately; it goes with its parent window.
    window.reset();
}

void TestOptionPages::page_after_build_data()
{
    QTest::addColumn<int>("system_id");
    QTest::addColumn<QString>("labels");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("counts");
    // Holds one character per function slot in probe::installed_slots order, with 1 where the page
    // installed that slot.
    QTest::addColumn<QString>("slot_mask");
    // rom size, mmc type, ram type, ram size, verify, through the slots (-1: slot empty)
    QTest::addColumn<QVector<int>>("values");

    // SFC has no RAM type slot. Its getters give 131072 for 1 Mbit of ROM and 2048 for 16 Kbit of
    // RAM, so sizes are byte counts: 1 Mbit is 131072 bytes.
    QTest::newRow("SFC") << int(sfc_system_id) << "SYS TYPE:|MMC TYPE:|ROM SIZE:|RAM SIZE:"
                         << "SFC/SNES|LOROM|1 Mbit|16 Kbit" << "1|7|13|7" << "1101111010"
                         << QVector<int>{131072, 1, -1, 2048, 0};
    // NES combo 0 is empty because there are no scripts, so its current text is empty. Only the
    // verify getter is installed, and it reads 0 although the box was ticked before the build.
    QTest::newRow("NES") << int(nes_system_id) << "MMC TYPE:|RAM SIZE:|PRG SIZE:|CHR SIZE:"
                         << "|NONE|16 KB|NONE/CHR-RAM" << "0|4|8|9" << "0000100000"
                         << QVector<int>{-1, -1, -1, -1, 0};
    QTest::newRow("N64") << int(n64_system_id) << "SYS TYPE:|RAM TYPE:|ROM SIZE:|RAM SIZE:"
                         << "N64|SRAM|2 Mbit|256 Kbit" << "1|3|9|5" << "1011110111"
                         << QVector<int>{262144, -1, 1, 32768, 0};
    QTest::newRow("WS") << int(ws_system_id) << "SYS TYPE:|RAM TYPE:|ROM SIZE:|RAM SIZE:"
                        << "WS/WSC|SRAM|1 Mbit|64 Kbit" << "1|2|10|5" << "1011110111"
                        << QVector<int>{131072, -1, 1, 8192, 0};
    // MD's 64 Kbit SRAM reads 16384, twice the 8192 that WS gives for the same label.
    QTest::newRow("MD") << int(md_system_id) << "MMC TYPE:|RAM TYPE:|ROM SIZE:|RAM SIZE:"
                        << "NORMAL|SRAM|1 Mbit|64 Kbit" << "2|3|14|2" << "1111110111"
                        << QVector<int>{131072, 1, 1, 16384, 0};
    QTest::newRow("PCE") << int(pce_system_id) << "SYS TYPE:|MMC TYPE:|ROM SIZE:|RAM SIZE:"
                         << "PCE|NORMAL|256 Kbit|64 Kbit" << "1|3|8|1" << "1101111010"
                         << QVector<int>{32768, 1, -1, 8192, 0};
}

void TestOptionPages::page_after_build()
{
    QFETCH(int, system_id);
    QFETCH(QString, labels);
    QFETCH(QString, current);
    QFETCH(QString, counts);
    QFETCH(QString, slot_mask);
    QFETCH(QVector<int>, values);
    // Ticked before the build; every row still expects the verify getter to read 0 afterwards.
    settings->verify_box->setChecked(true);
    settings->set_zurazi(system_id);
    QCOMPARE(probe::label_texts(*settings), labels);
    QCOMPARE(probe::current_texts(*settings), current);
    QCOMPARE(probe::item_counts(*settings), counts);
    QCOMPARE(probe::installed_slots(*settings), slot_mask);
    QCOMPARE(settings->verify_box->text(), QString("Verify the data after writing."));
    QVERIFY(!settings->verify_box->isHidden());
    // Reads all five getters, in the enum's order, against the values column.
    for (int g = RomSize; g <= Verify; ++g)
        QCOMPARE(read_getter(*settings, Getter(g)), values[g]);
}

void TestOptionPages::getters_return_values_data()
{
    QTest::addColumn<int>("system_id");
    QTest::addColumn<QString>("choices"); // "combo:item" in order, "v" ticks the verify box
    QTest::addColumn<int>("getter");
    QTest::addColumn<int>("value");
    // Choices are item positions: SFC ROM item 4, 10 Mbit, reads 10 × 131072 = 1310720.
    QTest::newRow("SFC 10 Mbit") << int(sfc_system_id) << "2:4" << int(RomSize) << 1310720;
    QTest::newRow("SFC Derby Stallion 96") << int(sfc_system_id) << "1:3" << int(MmcType) << 4;
    QTest::newRow("SFC 1 Mbit save") << int(sfc_system_id) << "3:6" << int(RamSize) << 131072;
    QTest::newRow("SFC verify") << int(sfc_system_id) << "v" << int(Verify) << 1;
    QTest::newRow("N64 EEP") << int(n64_system_id) << "1:1" << int(RamSize) << 512;
    QTest::newRow("N64 FLASH RAM") << int(n64_system_id) << "1:2" << int(RamSize) << 131072;
    QTest::newRow("N64 EEP type") << int(n64_system_id) << "1:1" << int(RamType) << 2;
    QTest::newRow("N64 512 Mbit") << int(n64_system_id) << "2:8" << int(RomSize) << 67108864;
    QTest::newRow("N64 verify") << int(n64_system_id) << "v" << int(Verify) << 1;
    QTest::newRow("WS 128 Mbit") << int(ws_system_id) << "2:9" << int(RomSize) << 16777216;
    // The WS RAM type is picked first, so combo 3 holds the EEP sizes before item 1 or 2 is
    // chosen.
    QTest::newRow("WS EEP 8 Kbit") << int(ws_system_id) << "1:1,3:1" << int(RamSize) << 2048;
    QTest::newRow("WS EEP 16 Kbit") << int(ws_system_id) << "1:1,3:2" << int(RamSize) << 4096;
    QTest::newRow("MD SSF2") << int(md_system_id) << "0:1" << int(MmcType) << 2;
    QTest::newRow("MD SRAM 256 Kbit") << int(md_system_id) << "3:1" << int(RamSize) << 65536;
    // Picking EEP after a SRAM size refills combo 3, so the size read comes from the new list:
    // 512, not 65536.
    QTest::newRow("MD 256 Kbit then EEP") << int(md_system_id) << "3:1,1:1" << int(RamSize) << 512;
    QTest::newRow("MD FRAM") << int(md_system_id) << "1:2" << int(RamSize) << 1024;
    QTest::newRow("MD verify") << int(md_system_id) << "v" << int(Verify) << 1;
    QTest::newRow("PCE TenNoKoeBank") << int(pce_system_id) << "1:2" << int(MmcType) << 3;
    QTest::newRow("PCE 20 Mbit") << int(pce_system_id) << "2:7" << int(RomSize) << 2621440;
    QTest::newRow("PCE verify") << int(pce_system_id) << "v" << int(Verify) << 1;
}

void TestOptionPages::getters_return_values()
{
    QFETCH(int, system_id);
    QFETCH(QString, choices);
    QFETCH(int, getter);
    QFETCH(int, value);
    settings->set_zurazi(system_id);
    // Choices apply in order, because a type pick refills the size combo and undoes an earlier
    // size pick.
    for (const QString &choice : choices.split(',')) {
        if (choice == "v") {
            settings->verify_box->setChecked(true);
            continue;
        }
        const QStringList parts = choice.split(':');
        // setCurrentIndex changes the current item as a user pick does, so the page reacts to it.
        settings->combos[parts[0].toInt()]->setCurrentIndex(parts[1].toInt());
    }
    QCOMPARE(read_getter(*settings, Getter(getter)), value);
}

void TestOptionPages::selectors_pick_by_value_data()
{
    QTest::addColumn<int>("system_id");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("combo");
    QTest::addColumn<QString>("current");
    // A selector looks the value up among the items. A found value makes that item current, so the
    // later call wins; a value not found leaves the current item as it was.
    QTest::newRow("SFC last found wins") << int(sfc_system_id) << "mmc_type=2,mmc_type=6" << 1 << "SDD-1";
    QTest::newRow("SFC unknown keeps") << int(sfc_system_id) << "mmc_type=2,mmc_type=9" << 1 << "HIROM";
    QTest::newRow("SFC 96 Mbit") << int(sfc_system_id) << "rom_size=12582912" << 2 << "96 Mbit";
    // 3 is taken as a byte count, not an item position; no item has it, so 1 Mbit stays.
    QTest::newRow("SFC position is no value") << int(sfc_system_id) << "rom_size=3" << 2 << "1 Mbit";
    // 0 matches no item, so the 512 Kbit picked by 65536 stays.
    QTest::newRow("SFC no save RAM") << int(sfc_system_id) << "ram_size=65536,ram_size=0" << 3 << "512 Kbit";
    // 2048 is not among the SRAM sizes current after the build, so 256 Kbit stays; picking the
    // type first makes it findable, as the next row shows.
    QTest::newRow("N64 size of other type") << int(n64_system_id) << "ram_size=2048" << 3 << "256 Kbit";
    QTest::newRow("N64 type then size") << int(n64_system_id) << "ram_type=2,ram_size=2048" << 3 << "16 Kbit";
    // Selecting the type that is already current does not refill, so 1 Mbit is kept.
    QTest::newRow("N64 same type no refill") << int(n64_system_id) << "ram_size=131072,ram_type=1" << 3 << "1 Mbit";
    QTest::newRow("N64 unknown ROM") << int(n64_system_id) << "rom_size=1" << 2 << "2 Mbit";
    QTest::newRow("N64 512 Mbit") << int(n64_system_id) << "rom_size=67108864" << 2 << "512 Mbit";
    QTest::newRow("WS EEP 16 Kbit") << int(ws_system_id) << "ram_type=2,ram_size=4096" << 3 << "16 Kbit";
    QTest::newRow("MD FRAM") << int(md_system_id) << "ram_type=3" << 3 << "8 Kbit";
    QTest::newRow("MD 26 Mbit") << int(md_system_id) << "rom_size=3407872" << 2 << "26 Mbit";
    QTest::newRow("PCE TenNoKoeBank") << int(pce_system_id) << "mmc_type=3" << 1 << "TenNoKoeBank";
    // PCE's size combo holds only 64 Kbit; the value 1 matches nothing, so it stays.
    QTest::newRow("PCE RAM size stays") << int(pce_system_id) << "ram_size=1" << 3 << "64 Kbit";
}

void TestOptionPages::selectors_pick_by_value()
{
    QFETCH(int, system_id);
    QFETCH(QString, calls);
    QFETCH(int, combo);
    QFETCH(QString, current);
    settings->set_zurazi(system_id);
    run_selectors(*settings, calls);
    QCOMPARE(settings->combos[combo]->currentText(), current);
}

void TestOptionPages::type_change_refills_sizes_data()
{
    QTest::addColumn<int>("system_id");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("sizes");
    QTest::newRow("N64 SRAM") << int(n64_system_id) << 0 << "256 Kbit|512 Kbit|1 Mbit|2 Mbit|4 Mbit";
    QTest::newRow("N64 EEP") << int(n64_system_id) << 1 << "4 Kbit|16 Kbit";
    QTest::newRow("N64 FLASH RAM") << int(n64_system_id) << 2 << "1 Mbit";
    // An index of -1, or one past the end of the type list, empties the size combo.
    QTest::newRow("N64 -1") << int(n64_system_id) << -1 << "";
    QTest::newRow("N64 past the end") << int(n64_system_id) << 3 << "";
    QTest::newRow("WS EEP") << int(ws_system_id) << 1 << "1 Kbit|8 Kbit|16 Kbit";
    QTest::newRow("WS past the end") << int(ws_system_id) << 2 << "";
    QTest::newRow("MD SRAM") << int(md_system_id) << 0 << "64 Kbit|256 Kbit";
    QTest::newRow("MD EEP") << int(md_system_id) << 1 << "1 Kbit";
    QTest::newRow("MD -1") << int(md_system_id) << -1 << "";
}

void TestOptionPages::type_change_refills_sizes()
{
    QFETCH(int, system_id);
    QFETCH(int, index);
    QFETCH(QString, sizes);
    settings->set_zurazi(system_id);
    // Called directly, without touching combo 1, so only the refill itself is tested.
    settings->type_changed_fn(index);
    QCOMPARE(probe::item_texts(settings->combos[3]), sizes);
    // After a refill the first size is current. An empty combo has index -1, and the RAM size
    // getter then returns -1.
    QCOMPARE(settings->combos[3]->currentIndex(), sizes.isEmpty() ? -1 : 0);
    if (sizes.isEmpty())
        QCOMPARE(settings->ram_size_fn(), -1);
}

void TestOptionPages::user_changing_type_refills_sizes()
{
    settings->set_zurazi(n64_system_id);
    // 1 Mbit, index 2 of the SRAM sizes, is picked before the type change and must not survive it.
    settings->combos[3]->setCurrentIndex(2);
    settings->combos[1]->setCurrentIndex(1); // as the user picks "EEP"
    QCOMPARE(probe::item_texts(settings->combos[3]), QString("4 Kbit|16 Kbit"));
    QCOMPARE(settings->combos[3]->currentText(), QString("4 Kbit"));
    // 4 Kbit reads as 512 bytes: 4096 bits over 8.
    QCOMPARE(settings->ram_size_fn(), 512);
}

void TestOptionPages::sfc_mmc_type_change_touches_nothing_else()
{
    settings->set_zurazi(sfc_system_id);
    settings->combos[2]->setCurrentIndex(4);
    settings->combos[3]->setCurrentIndex(2);
    // Picked last, after the ROM and RAM sizes. An SFC type change leaves combos 2 and 3 as they
    // were, unlike the N64 case above.
    settings->combos[1]->setCurrentIndex(5);
    QCOMPARE(probe::current_texts(*settings), QString("SFC/SNES|SDD-1|10 Mbit|64 Kbit"));
    // Item 5, SDD-1, reads as 6, so the getter returns the item's own value, not its position.
    QCOMPARE(sfc_get_mmc_type(), 6);
}

QTEST_MAIN(TestOptionPages)
#include "tst_option_pages.moc"
