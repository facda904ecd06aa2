/*
 * Checks the Settings group box: what it holds when built, how set_zurazi fills, relabels or
 * empties it for each system id, how the second check box and the type-change handler follow the
 * page, and that rebuilding a page resets it. Every test gets a fresh parent widget that owns the
 * box. The mapper folder points into a path that does not exist, so the NES page finds no scripts.
 * The page getters and setters are also checked once their widgets are gone.
 */
#include "app/pages/mapper_list.h"
#include "app/pages/sfc_page.h"
#include "app/settings.h"
#include "app/system_table.h"
#include "settings_probe.h"

#include <QBoxLayout>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Collects every index that type_changed_fn reports through record_index, in order.
QVector<int> recorded;

void record_index(int index)
{
    recorded.append(index);
}

// Any id without an option page. 99 is used only because no page answers to it.
enum : int { NoPage = 99 }; // a system id without an option page

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void construction();
    void system_without_page_empties_the_box();
    void second_box_per_page_data();
    void second_box_per_page();
    void switching_pages_data();
    void switching_pages();
    void rebuilding_a_page_resets_it();
    void page_functions_do_nothing_without_their_box();

private:
    QTemporaryDir empty_mapper_folder;
    std::unique_ptr<QWidget> window;
    Settings *settings = nullptr;
};

void TestSettings::initTestCase()
{
    QVERIFY(empty_mapper_folder.isValid());
    // The "missing" subfolder is never created, so the mapper list stays empty for the whole test
    // case.
    set_mapper_folder(empty_mapper_folder.path() + "/missing/");
}

void TestSettings::init()
{
    window = std::make_unique<QWidget>();
    // The window owns the box. The raw pointer is invalid once window is reset.
    settings = new Settings(window.get());
    recorded.clear();
}

void TestSettings::construction()
{
    QCOMPARE(settings->title(), QString("Settings"));
    QCOMPARE(probe::label_texts(*settings), QString("SYS TYPE:|MMC TYPE:|ROM SIZE:|RAM SIZE:"));
    QCOMPARE(settings->verify_box->text(), QString("Verify 1"));
    QCOMPARE(settings->second_box->text(), QString("Verify 2"));
    // A fresh box reports no slot installed, the same string as after a system with no page.
    QCOMPARE(probe::installed_slots(*settings), QString("0000000000"));
    QCOMPARE(settings->layout(), static_cast<QLayout *>(settings->outer_layout));
    QCOMPARE(settings->columns_row->count(), 4);
    QCOMPARE(settings->column_layouts[1]->itemAt(0)->widget(), settings->combos[0]);
    QCOMPARE(settings->column_layouts[3]->itemAt(1)->widget(), settings->combos[3]);
}

void TestSettings::system_without_page_empties_the_box()
{
    settings->set_zurazi(sfc_system_id);
    settings->verify_box->setChecked(true);
    // Moving to a system without a page relabels everything with placeholder text and empties the
    // lists. The check box state of the SFC page is kept.
    settings->set_zurazi(NoPage);
    QCOMPARE(probe::label_texts(*settings), QString("XXX XXXX:|XXX XXXX:|XXX XXXX:|XXX XXXX:"));
    QCOMPARE(probe::item_counts(*settings), QString("0|0|0|0"));
    QCOMPARE(settings->verify_box->text(), QString("Verify."));
    QCOMPARE(settings->second_box->text(), QString("Verify."));
    QVERIFY(!settings->second_box->isHidden());
    QVERIFY(settings->verify_box->isChecked()); // the previous page's state stays
    QCOMPARE(probe::installed_slots(*settings), QString("0000000000"));
}

void TestSettings::second_box_per_page_data()
{
    QTest::addColumn<int>("system_id");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    QTest::newRow("SFC") << int(sfc_system_id) << false << "Verify.";
    QTest::newRow("NES") << int(nes_system_id) << true << "Synchronize phi2 dump.";
    QTest::newRow("N64") << int(n64_system_id) << false << "Verify.";
    QTest::newRow("WS") << int(ws_system_id) << false << "Verify.";
    QTest::newRow("MD") << int(md_system_id) << false << "Verify.";
    QTest::newRow("PCE") << int(pce_system_id) << false << "Verify.";
    QTest::newRow("no page") << int(NoPage) << true << "Verify.";
}

void TestSettings::second_box_per_page()
{
    QFETCH(int, system_id);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    // Starting from NES, the one page that shows the box, checks that each later page hides it or
    // keeps it.
    settings->set_zurazi(nes_system_id); // start from the page that shows it
    settings->set_zurazi(system_id);
    QCOMPARE(!settings->second_box->isHidden(), shown);
    QCOMPARE(settings->second_box->text(), text);
}

void TestSettings::switching_pages_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // connections_after is 1 only for pages that connect the type list to type_changed_fn after
    // the switch (N64, WS and MD). Otherwise it is 0.
    QTest::addColumn<int>("connections_after");
    QTest::newRow("N64 to SFC") << int(n64_system_id) << int(sfc_system_id) << 0;
    QTest::newRow("WS to NES") << int(ws_system_id) << int(nes_system_id) << 0;
    QTest::newRow("MD to PCE") << int(md_system_id) << int(pce_system_id) << 0;
    QTest::newRow("N64 to WS") << int(n64_system_id) << int(ws_system_id) << 1;
    QTest::newRow("MD to MD") << int(md_system_id) << int(md_system_id) << 1;
    QTest::newRow("WS to no page") << int(ws_system_id) << int(NoPage) << 0;
    QTest::newRow("SFC to N64") << int(sfc_system_id) << int(n64_system_id) << 1;
    QTest::newRow("PCE to MD") << int(pce_system_id) << int(md_system_id) << 1;
}

// The page being left hears -1 once while its list empties, and exactly the new page's connection stays.
void TestSettings::switching_pages()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, connections_after);
    settings->set_zurazi(from);
    // Records whether the page being left installed a handler, since only then is the -1 sent.
    const bool had_handler = settings->type_changed_fn != nullptr;
    settings->type_changed_fn = record_index;
    settings->set_zurazi(to);
    QCOMPARE(recorded, had_handler ? QVector<int>{-1} : QVector<int>{});

    recorded.clear();
    // Set again because the switch may have replaced the handler.
    settings->type_changed_fn = record_index;
    QComboBox *types = settings->combos[1];
    // Adding and selecting an item reaches the handler only if the new page connected the type
    // list.
    types->addItem("extra");
    types->setCurrentIndex(types->count() - 1);
    QCOMPARE(recorded.size(), connections_after);
}

void TestSettings::rebuilding_a_page_resets_it()
{
    settings->set_zurazi(sfc_system_id);
    settings->combos[1]->setCurrentIndex(2);
    settings->combos[2]->setCurrentIndex(5);
    settings->verify_box->setChecked(true);
    // Building SFC again discards the chosen indices and the check. The lists come back with 1, 7,
    // 13 and 7 items on their first entries.
    settings->set_zurazi(sfc_system_id);
    QCOMPARE(probe::current_texts(*settings), QString("SFC/SNES|LOROM|1 Mbit|16 Kbit"));
    QCOMPARE(probe::item_counts(*settings), QString("1|7|13|7"));
    QVERIFY(!settings->verify_box->isChecked());
}

void TestSettings::page_functions_do_nothing_without_their_box()
{
    settings->set_zurazi(sfc_system_id);
    // Destroying the parent deletes the box. From then on the getters return -1, and the setters
    // and init must not touch the deleted widgets.
    window.reset();
    QCOMPARE(sfc_get_rom_size(), -1);
    QCOMPARE(sfc_get_verify(), -1);
    sfc_set_rom_size(262144);
    sfc_set_mmc_type(2);
    sfc_settings_init();
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
