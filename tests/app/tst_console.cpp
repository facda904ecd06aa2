/*
 * Tests the console widget and the free helpers that write to it. It covers how each line kind
 * becomes one coloured HTML span, and that the console's own slots and the helpers give the same
 * colours. It also checks the widget's look, scrolling on append, and how lines sent from other
 * threads arrive. The helpers reach the console through console_widget, which publish_console sets
 * and which is null again once that console is destroyed. Lines are read back as text and colour
 * through lines_of.
 */
#include "app/console.h"
#include "app/console_sink.h"
#include "device/console_lines.h"
#include "tests/app/console_probe.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Stands in for a worker object: owned by the GUI thread, signals emitted from another thread.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void msg(QString text);
    void ok(QString text);
    void err(QString text);
};

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void line_markup_data();
    void line_markup();
    void each_kind_has_its_colour_data();
    void each_kind_has_its_colour();
    void markup_and_blank_lines();
    void append_scrolls_to_the_end();
    void lines_from_a_worker_keep_their_order();
    void helpers_without_console_drop_lines();
    void console_gone_before_queued_lines_arrive();
};

void TestConsole::cleanup()
{
    // Clears the published console so the helpers in the next test start with none.
    console_widget = nullptr;
}

void TestConsole::line_markup_data()
{
    // Each row gives a line kind, passed as an int, the raw text, and the exact markup expected: a
    // colour span holding the text unchanged, then a closing paragraph tag.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("error") << int(LineKind::Error) << "Open device error.\n"
                           << "<span style=\"color:#ff0000;\">Open device error.\n</span></p>";
    QTest::newRow("message") << int(LineKind::Message) << "Build: 20210924"
                             << "<span style=\"color:#ffffff;\">Build: 20210924</span></p>";
    QTest::newRow("ok") << int(LineKind::Ok) << "Changed to SFC"
                        << "<span style=\"color:#00ff00;\">Changed to SFC</span></p>";
    // Markup inside the text is not escaped; it goes into the span as is, so the separator line
    // stays a real rule and break.
    QTest::newRow("markup kept") << int(LineKind::Message) << "<hr><br>"
                                 << "<span style=\"color:#ffffff;\"><hr><br></span></p>";
    // Empty text still yields a complete span and closing tag, never an empty string.
    QTest::newRow("empty") << int(LineKind::Error) << "" << "<span style=\"color:#ff0000;\"></span></p>";
}

void TestConsole::line_markup()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, line);
    // line_html is static and builds the markup without any widget.
    QCOMPARE(Console::line_html(LineKind(kind), text), line);
    QCOMPARE(line.mid(29, text.size()), text); // the opening tag is 29 characters long
}

void TestConsole::each_kind_has_its_colour_data()
{
    // Road 0 uses the console's own slots and road 1 the free helpers that go through the
    // published console. Three kinds times two roads give six rows, and both roads must give the
    // same colour for each kind.
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("colour");
    const QColor red(0xff, 0, 0), white(0xff, 0xff, 0xff), green(0, 0xff, 0);
    for (int road = 0; road < 2; ++road) {
        const char *name = road == 0 ? "console" : "helper";
        QTest::addRow("%s error", name) << road << int(LineKind::Error) << red;
        QTest::addRow("%s message", name) << road << int(LineKind::Message) << white;
        QTest::addRow("%s ok", name) << road << int(LineKind::Ok) << green;
    }
}

void TestConsole::each_kind_has_its_colour()
{
    QFETCH(int, road);
    QFETCH(int, kind);
    QFETCH(QColor, colour);
    Console console;
    publish_console(&console);
    // A first line goes in before the one under test, so the tested line is checked as the second
    // of exactly two.
    console.msg("first");
    switch (LineKind(kind)) {
    case LineKind::Error:
        road == 0 ? console.err("line") : console_error("line");
        break;
    case LineKind::Message:
        road == 0 ? console.msg("line") : console_message("line");
        break;
    case LineKind::Ok:
        road == 0 ? console.ok("line") : console_ok("line");
        break;
    }
    const QVector<Line> lines = lines_of(console);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1].text, QString("line"));
    QCOMPARE(lines[1].colour, colour);
}

void TestConsole::markup_and_blank_lines()
{
    Console console;
    // The error ends in a newline, so its text is compared trimmed and the count allows more than
    // three blocks. The empty message must still give a blank line of its own. The markup line is
    // checked in the HTML instead of as text.
    console.err("Open device error.\n");
    console.msg("");
    console.msg("<hr><br>");
    const QVector<Line> lines = lines_of(console);
    QCOMPARE(lines.size() >= 3, true);
    QCOMPARE(lines[0].text.trimmed(), QString("Open device error."));
    QCOMPARE(lines[1].text, QString());
    QVERIFY(console.toHtml().contains("<hr"));

    // The black base and the fixed font the window relies on.
    QCOMPARE(console.palette().color(QPalette::Inactive, QPalette::Base), QColor(0, 0, 0));
    QCOMPARE(console.palette().color(QPalette::Disabled, QPalette::Base), QColor(0, 0, 0));
    QCOMPARE(console.font().family(), QString("Courier"));
    QCOMPARE(console.font().pointSize(), 9);
    QVERIFY(console.isReadOnly());
    QCOMPARE(console.minimumWidth(), 400);
}

void TestConsole::append_scrolls_to_the_end()
{
    Console console;
    // A short window filled with 200 lines guarantees a scroll range above zero.
    console.resize(400, 120);
    console.show();
    for (int i = 0; i < 200; ++i)
        console.msg(QString::number(i));
    QScrollBar *bar = console.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Scroll bar and cursor are both moved to the top first. The later checks then show that ok()
    // itself moves the cursor to the end and scrolls the new line into view.
    bar->setValue(0);
    QTextCursor start = console.textCursor();
    start.movePosition(QTextCursor::Start);
    console.setTextCursor(start);
    console.ok("last");
    QVERIFY(bar->value() > 0);
    QVERIFY(console.textCursor().atEnd());
    QVERIFY(console.viewport()->rect().contains(console.cursorRect().center()));
}

void TestConsole::lines_from_a_worker_keep_their_order()
{
    Console console;
    publish_console(&console);
    Emitter emitter;
    // The worker mixes signals, delivered here through queued connections, with direct helper
    // calls. The order check below requires both kinds of line to arrive in the order the worker
    // sent them.
    connect(&emitter, &Emitter::msg, &console, &Console::msg);
    connect(&emitter, &Emitter::ok, &console, &Console::ok);
    connect(&emitter, &Emitter::err, &console, &Console::err);

    const int rounds = 50;
    std::unique_ptr<QThread> worker(QThread::create([&emitter] {
        for (int i = 0; i < rounds; ++i) {
            emit emitter.ok(QString("s%1").arg(i));
            console_message(QString("h%1").arg(i));
            emit emitter.err(QString("s%1").arg(i));
            console_ok(QString("h%1").arg(i));
        }
    }));
    worker->start();
    // Waiting at most 30 seconds makes a hung worker fail the test instead of blocking it.
    QVERIFY(worker->wait(30000));
    // The finished worker's lines are still queued for this thread; QTRY_COMPARE spins the event
    // loop until 50 rounds of four, 200 lines, have arrived.
    QTRY_COMPARE(lines_of(console).size(), rounds * 4);

    const QVector<Line> lines = lines_of(console);
    for (int i = 0; i < rounds; ++i) {
        QCOMPARE(lines[4 * i].text, QString("s%1").arg(i));
        QCOMPARE(lines[4 * i + 1].text, QString("h%1").arg(i));
        QCOMPARE(lines[4 * i + 1].colour, QColor(0xff, 0xff, 0xff));
        QCOMPARE(lines[4 * i + 2].colour, QColor(0xff, 0, 0));
        QCOMPARE(lines[4 * i + 3].colour, QColor(0, 0xff, 0));
    }
}

void TestConsole::helpers_without_console_drop_lines()
{
    console_message("before any console"); // no sink or no console: nothing happens
    {
        Console console;
        publish_console(&console);
    }
    // Once its block ends the console is destroyed and the published pointer must be null. The
    // calls that follow, from this thread and from a worker, then have nothing to reach, and the
    // test passes if none of them crashes.
    QVERIFY(console_widget.isNull());
    console_error("after the console");
    std::unique_ptr<QThread> worker(QThread::create([] { console_ok("from a worker"); }));
    worker->start();
    QVERIFY(worker->wait(30000));
    // Delivers anything the worker queued, showing it is dropped instead of reaching a widget.
    QCoreApplication::processEvents();
}

void TestConsole::console_gone_before_queued_lines_arrive()
{
    auto console = std::make_unique<Console>();
    publish_console(console.get());
    std::unique_ptr<QThread> worker(QThread::create([] {
        for (int i = 0; i < 20; ++i)
            console_message(QString::number(i));
    }));
    worker->start();
    QVERIFY(worker->wait(30000));
    console.reset(); // the lines are still queued
    // Delivering the queued lines after the console is destroyed must not touch it, and the
    // published pointer stays null.
    QCoreApplication::processEvents();
    QVERIFY(console_widget.isNull());
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
