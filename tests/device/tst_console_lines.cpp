// The console line helpers reach whatever sink is installed, with their kind, and nothing else.

#include "device/console_lines.h"

#include <QtTest>

#include <utility>
#include <vector>

namespace {

// Both tests share it through the free-function sink, so each test clears it before use.
std::vector<std::pair<LineKind, QString>> received;

void record_line(LineKind kind, const QString &text)
{
    received.emplace_back(kind, text);
}

} // namespace

class TestConsoleLines : public QObject {
    Q_OBJECT

private slots:
    void lines_reach_the_sink_in_order();
    void without_sink_lines_are_dropped();
};

void TestConsoleLines::lines_reach_the_sink_in_order()
{
    received.clear();
    set_line_sink(record_line);
    console_message("a");
    console_error("b");
    console_ok("c");
    // The sink is uninstalled before comparing, so lines from later tests cannot land in this
    // vector.
    set_line_sink(nullptr);
    const std::vector<std::pair<LineKind, QString>> expected = {
        {LineKind::Message, "a"}, {LineKind::Error, "b"}, {LineKind::Ok, "c"}};
    QCOMPARE(received, expected);
}

void TestConsoleLines::without_sink_lines_are_dropped()
{
    received.clear();
    set_line_sink(nullptr);
    // With no sink set, the call must neither crash nor record anything.
    console_error("dropped");
    QVERIFY(received.empty());
}

QTEST_APPLESS_MAIN(TestConsoleLines)
#include "tst_console_lines.moc"
