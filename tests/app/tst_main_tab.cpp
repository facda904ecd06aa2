/*
 * Tests the main window: its system list, and how a change of system swaps the settings page,
 * information handler and window icon. It also checks the button groups and layout, and how the
 * six worker threads reach the window. Their lines, progress and final status cross from other
 * threads into the console and progress bar. A temporary folder is the mapper folder for the whole
 * run. Each test gets a new window, and cleanup destroys it and resets the system table, so only
 * system_change sees the two-system table.
 */
#include "app/console.h"
#include "app/console_sink.h"
#include "app/main_tab.h"
#include "app/pages/mapper_list.h"
#include "app/settings.h"
#include "app/system_table.h"
#include "app/tab_about.h"
#include "operations/dump_thread.h"
#include "operations/sfc/sfc_cartridge_info.h"
#include "operations/worker_thread.h"
#include "tests/app/console_probe.h"
#include "tests/app/window_probe.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Console colours for error, message and ok lines.
const QColor red(0xff, 0, 0), white(0xff, 0xff, 0xff), green(0, 0xff, 0);

QImage icon_image(const QIcon &icon)
{
    // Icons are compared by rendering them at the list's icon size, since QIcon has no equality
    // operator.
    return icon.pixmap(36, 36).toImage();
}

// Empty handler used only for its address, compared with info_handler after switching to the
// second system.
void nes_info() {}

// SFC as shipped, then an NES/FC entry with its own information handler.
const ZuraziInfo two_systems[2] = {
    dumpers[0],
    {nes_system_id, ":/images/nes.png", "NES", "NES/FC", nes_info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A chunk read slow enough that a dump of many chunks is still running when the window closes.
int fake_init()
{
    return 32768;
}

int slow_read(int, uchar *buffer, int length)
{
    QThread::msleep(1);
    // Fills the buffer with a fixed byte and reports the full length as read, so every read
    // succeeds; the 1 ms sleep is what slows the dump.
    memset(buffer, 0x5a, size_t(length));
    return length;
}

bool unlocked(const MainTab &w)
{
    // Unlocked is the idle state restored when an operation ends: every operation button and the
    // system list enabled, Cancel disabled.
    for (const QPushButton *button : w.operation_buttons) {
        if (!button->isEnabled())
            return false;
    }
    return w.system_list->isEnabled() && !w.cancel_button->isEnabled();
}

} // namespace

class TestMainTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initial_state();
    void layout_and_texts();
    void cancel_reaches_all_six_workers();
    void system_change();
    void worker_lines_reach_the_console_data();
    void worker_lines_reach_the_console();
    void progress_reaches_the_bar();
    void status_ends_the_operation_data();
    void status_ends_the_operation();
    void about_dialog();
    void closing_cancels_a_running_dump();

private:
    QTemporaryDir folder;
    std::unique_ptr<MainTab> window;
};

void TestMainTab::initTestCase()
{
    // The mapper folder is set once, before any window is built.
    QVERIFY(folder.isValid());
    set_mapper_folder(folder.path() + "/mapper/");
}

void TestMainTab::init()
{
    window = std::make_unique<MainTab>();
}

void TestMainTab::cleanup()
{
    window.reset();
    // Setting a null table of zero entries puts back the default table, which later tests see as
    // one SFC row.
    set_system_table(nullptr, 0);
}

void TestMainTab::initial_state()
{
    MainTab &w = *window;
    // Built from the default table: one SFC row with no tooltip, selected, with the SFC page and
    // handler in place.
    QCOMPARE(w.system_list->count(), 1);
    QCOMPARE(w.system_list->item(0)->text(), QString("SFC"));
    QCOMPARE(w.system_list->item(0)->toolTip(), QString());
    QCOMPARE(icon_image(w.system_list->item(0)->icon()), icon_image(QIcon(":/images/sfc.png")));
    QCOMPARE(w.system_list->currentRow(), 0);
    QCOMPARE(icon_image(w.windowIcon()), icon_image(QIcon(":/images/sfc.png")));
    QCOMPARE(w.settings->combos[0]->currentText(), QString("SFC/SNES"));
    QVERIFY(w.info_handler == sfc_info);
    QCOMPARE(w.current_row, 0);

    // The window starts with its green change line and is itself the published console.
    const QVector<Line> lines = lines_of(*w.console);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].text, QString("Changed to SFC"));
    QCOMPARE(lines[0].colour, green);
    QCOMPARE(console_widget.data(), w.console);

    // A range of 0 to 1 at value 0 shows an empty bar; a maximum of 0 would make Qt draw a busy
    // indicator instead.
    QCOMPARE(w.progress_bar->minimum(), 0);
    QCOMPARE(w.progress_bar->maximum(), 1);
    QCOMPARE(w.progress_bar->value(), 0);
    QVERIFY(unlocked(w));
    QVERIFY(w.windowTitle().isEmpty()); // the title bar shows the application name
}

void TestMainTab::layout_and_texts()
{
    MainTab &w = *window;
    QCOMPARE(w.system_list->maximumWidth(), 96);
    QCOMPARE(w.system_list->iconSize(), QSize(36, 36));
    QCOMPARE(w.console->minimumWidth(), 400);
    QCOMPARE(w.cancel_button->text(), QString("Cancel"));

    const QStringList texts = {"Info", "Dump", "Flash", "Read", "Write", "Update", "About"};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(w.operation_buttons[i]->text(), texts[i]);

    // Each group holds its buttons in order; the column stacks the groups top to bottom.
    QGroupBox *const boxes[] = {w.init_box, w.rom_box, w.save_box, w.misc_box};
    const QStringList titles = {"Init", "ROM", "SAVE", "MISC"};
    // Buttons are indexed 0 to 6 as in texts. Init holds Info, ROM holds Dump and Flash, SAVE
    // holds Read and Write, MISC holds Update and About.
    const QVector<QVector<int>> members = {{0}, {1, 2}, {3, 4}, {5, 6}};
    for (int g = 0; g < 4; ++g) {
        QCOMPARE(boxes[g]->title(), titles[g]);
        QCOMPARE(w.button_column->itemAt(g)->widget(), boxes[g]);
        QCOMPARE(boxes[g]->layout()->count(), members[g].size());
        for (int m = 0; m < members[g].size(); ++m)
            QCOMPARE(boxes[g]->layout()->itemAt(m)->widget(), w.operation_buttons[members[g][m]]);
        QCOMPARE(boxes[g]->parentWidget(), static_cast<QWidget *>(&w));
    }
    QCOMPARE(w.progress_row->itemAt(0)->widget(), w.progress_bar);
    QCOMPARE(w.progress_row->itemAt(1)->widget(), w.cancel_button);
    QCOMPARE(w.centre_column->itemAt(0)->layout(), w.settings_row);
    QCOMPARE(w.centre_column->itemAt(1)->layout(), w.console_row);
    QCOMPARE(w.centre_column->itemAt(2)->layout(), w.progress_row);
    QCOMPARE(w.top_layout->itemAt(1)->layout(), w.centre_column);
    QCOMPARE(w.top_layout->itemAt(2)->layout(), w.button_column);

    w.show();
    // A very wide resize shows the list keeps its 96-pixel cap while the console keeps at least
    // its minimum width.
    w.resize(2000, 300);
    QVERIFY(w.system_list->width() <= 96);
    QVERIFY(w.console->width() >= 400);
}

void TestMainTab::cancel_reaches_all_six_workers()
{
    MainTab &w = *window;
    const QVector<WorkerThread *> workers = w.workers();
    // Six distinct threads, none with a QObject parent. Each flag is cleared first, so the check
    // below shows one click on Cancel sets every one.
    QCOMPARE(workers.size(), 6);
    QCOMPARE(QSet<WorkerThread *>(workers.begin(), workers.end()).size(), 6);
    for (WorkerThread *worker : workers) {
        QCOMPARE(worker->parent(), nullptr);
        worker->cancel_flag = 0;
    }
    // Disabling the operation buttons enables Cancel, as while an operation runs.
    w.setEnabledButtons(false);
    QVERIFY(w.cancel_button->isEnabled());
    QTest::mouseClick(w.cancel_button, Qt::LeftButton);
    for (WorkerThread *worker : workers)
        QCOMPARE(worker->cancel_flag.load(), 1);
}

void TestMainTab::system_change()
{
    // The window built by init used the default table, so it is destroyed and rebuilt after the
    // two-entry table is installed.
    window.reset();
    set_system_table(two_systems, 2);
    window = std::make_unique<MainTab>();
    MainTab &w = *window;
    QCOMPARE(w.system_list->count(), 2);
    QCOMPARE(w.system_list->item(1)->toolTip(), QString("NES/FC"));
    w.msg("an earlier line");

    // Switching systems clears the console before writing the green change line, so the earlier
    // line is gone and one line remains.
    w.system_list->setCurrentRow(1);
    const QVector<Line> lines = lines_of(*w.console);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].text, QString("Changed to NES"));
    QCOMPARE(lines[0].colour, green);
    QCOMPARE(w.current_row, 1);
    QVERIFY(w.info_handler == nes_info);
    QCOMPARE(w.settings->labels[0]->text(), QString("MMC TYPE:")); // the NES/FC page
    QCOMPARE(icon_image(w.windowIcon()), icon_image(QIcon(":/images/nes.png")));

    // Choosing the row that is already current changes nothing.
    w.msg("kept");
    w.system_list->setCurrentRow(1);
    QCOMPARE(lines_of(*w.console).size(), 2);

    // Switching back clears the console again and restores the SFC handler and page.
    w.system_list->setCurrentRow(0);
    QCOMPARE(lines_of(*w.console).size(), 1);
    QVERIFY(w.info_handler == sfc_info);
    QCOMPARE(w.settings->combos[0]->currentText(), QString("SFC/SNES"));
}

void TestMainTab::worker_lines_reach_the_console_data()
{
    QTest::addColumn<int>("worker");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("colour");
    const char *names[] = {"dump", "read", "flash", "sram", "update", "nes"};
    // Kind 0 is msg (white), 1 is ok (green), 2 is err (red); six workers times three kinds give
    // 18 rows.
    for (int i = 0; i < 6; ++i) {
        QTest::addRow("%s msg", names[i]) << i << 0 << white;
        QTest::addRow("%s ok", names[i]) << i << 1 << green;
        QTest::addRow("%s err", names[i]) << i << 2 << red;
    }
}

// Emitted from a thread of its own, as a running worker does, so the line arrives queued.
void TestMainTab::worker_lines_reach_the_console()
{
    QFETCH(int, worker);
    QFETCH(int, kind);
    QFETCH(QColor, colour);
    // workers() is indexed 0 to 5 in the order of the row names.
    WorkerThread *source = window->workers()[worker];
    std::unique_ptr<QThread> thread(QThread::create([source, kind] {
        const QString text = QStringLiteral("line from a worker");
        if (kind == 0)
            emit source->msg(text);
        else if (kind == 1)
            emit source->ok(text);
        else
            emit source->err(text);
    }));
    thread->start();
    QVERIFY(thread->wait(30000));
    // Two lines: the initial change line, then the worker's.
    QTRY_COMPARE(lines_of(*window->console).size(), 2);
    const Line line = lines_of(*window->console).last();
    QCOMPARE(line.text, QString("line from a worker"));
    QCOMPARE(line.colour, colour);
}

void TestMainTab::progress_reaches_the_bar()
{
    for (WorkerThread *source : window->workers()) {
        // Each worker's set_progress(3, 7) must put the bar at 3 of 7. setProgress(0, 1) then
        // returns it to idle, so the next worker's change is seen on its own.
        std::unique_ptr<QThread> thread(QThread::create([source] { emit source->set_progress(3, 7); }));
        thread->start();
        QVERIFY(thread->wait(30000));
        QTRY_COMPARE(window->progress_bar->maximum(), 7);
        QCOMPARE(window->progress_bar->value(), 3);
        window->setProgress(0, 1);
    }
}

void TestMainTab::status_ends_the_operation_data()
{
    QTest::addColumn<int>("worker");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("colour");
    // Code 1 writes a green success line and 0 a red failure line. Any other code, such as 5,
    // writes no status line but still ends the operation.
    QTest::newRow("dump success") << 0 << 1 << ">Success!" << green;
    QTest::newRow("read failure") << 1 << 0 << ">Operation failure." << red;
    QTest::newRow("flash other code") << 2 << 5 << "" << QColor();
    QTest::newRow("sram success") << 3 << 1 << ">Success!" << green;
    QTest::newRow("update failure") << 4 << 0 << ">Operation failure." << red;
    QTest::newRow("nes success") << 5 << 1 << ">Success!" << green;
}

void TestMainTab::status_ends_the_operation()
{
    QFETCH(int, worker);
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(QColor, colour);
    MainTab &w = *window;
    // Puts the window into its running state with a part-filled bar. The checks then show the
    // status both unlocks the window and resets the bar to 0 of 1.
    w.setEnabledButtons(false);
    w.setProgress(4, 9);
    WorkerThread *source = w.workers()[worker];
    std::unique_ptr<QThread> thread(QThread::create([source, code] { emit source->error(code); }));
    thread->start();
    QVERIFY(thread->wait(30000));
    QTRY_VERIFY(unlocked(w));

    // The status line (if any), then the white separator, after what was there.
    Console expected;
    expected.ok("Changed to SFC");
    if (colour == red)
        expected.err(status);
    else if (colour == green)
        expected.ok(status);
    expected.msg("<hr><br>");
    const QVector<Line> want = lines_of(expected), got = lines_of(*w.console);
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        QCOMPARE(got[i].text, want[i].text);
        QCOMPARE(got[i].colour, want[i].colour);
    }
    QVERIFY(w.console->toHtml().contains("<hr"));
    QCOMPARE(w.progress_bar->maximum(), 1);
    QCOMPARE(w.progress_bar->value(), 0);
}

void TestMainTab::about_dialog()
{
    MainTab &w = *window;
    QString title;
    QWidget *parent = nullptr;
    // The About dialog is modal, so the click blocks in its event loop. This zero-delay timer runs
    // inside that loop, records the active modal widget's title and parent, and closes it so
    // mouseClick returns.
    QTimer::singleShot(0, [&] {
        if (auto *about = qobject_cast<TabAbout *>(QApplication::activeModalWidget())) {
            title = about->windowTitle();
            parent = about->parentWidget();
            about->close();
        }
    });
    QTest::mouseClick(w.operation_buttons[6], Qt::LeftButton);
    QCOMPARE(title, QString("About"));
    QCOMPARE(parent, static_cast<QWidget *>(&w));
    QVERIFY(w.findChildren<TabAbout *>().isEmpty()); // gone once closed
    QVERIFY(unlocked(w));
}

void TestMainTab::closing_cancels_a_running_dump()
{
    MainTab &w = *window;
    const QString target = folder.path() + "/cut.sfc";
    // A target file in the temporary folder, a 12582912-byte ROM and the slow reader keep the dump
    // running long enough for the close below to interrupt it.
    DumpThread *dump = w.dump_thread;
    dump->file_name = target;
    dump->rom_size = 12582912;
    dump->rom_init = fake_init;
    dump->rom_read = slow_read;
    w.setEnabledButtons(false);
    dump->start();
    // A maximum above 1 shows the dump has sent its first progress and is under way.
    QTRY_VERIFY(w.progress_bar->maximum() > 1); // under way

    // Afterwards the dump thread must be finished. Its one status must unlock the window, the bar
    // must be back at 0, and no file may remain at the target.
    window_probe::finish_workers_in_time(w);
    QVERIFY(dump->isFinished());
    QTRY_VERIFY(unlocked(w)); // its one status arrived
    QVERIFY(w.progress_bar->value() == 0);
    QVERIFY(!QFile::exists(target));
}

QTEST_MAIN(TestMainTab)
#include "tst_main_tab.moc"
