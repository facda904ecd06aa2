// sq_interrupt: a script that never ends by itself is stopped with the error "interrupted", from another
// thread or from a callback of its own, and neither try/catch nor a coroutine keeps it going.

#include "vm_fixture.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

// Every slot checks that the failure reads "interrupted" once the script is stopped.
class TestSqInterrupt : public QObject {
    Q_OBJECT

private slots:
    void from_another_thread_data();
    void from_another_thread();
    void from_a_print_callback_data();
    void from_a_print_callback();
    void later_calls_fail();
};

namespace {

// started(): the script tells the test it is running, so the interrupt comes while it runs.
SQInteger script_started(HSQUIRRELVM v)
{
    // The one free variable bound at 349 is pushed above `this`, so -1 reads the flag pointer.
    SQUserPointer flag = nullptr;
    sq_getuserpointer(v, -1, &flag);
    static_cast<std::atomic<bool> *>(flag)->store(true);
    return 0;
}

void register_started(HSQUIRRELVM v, std::atomic<bool> *flag)
{
    sq_pushroottable(v);
    sq_pushstring(v, "started", -1);
    sq_pushuserpointer(v, flag);
    // Binds the flag as the closure's single free variable.
    sq_newclosure(v, script_started, 1);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

// Records the print and stops the scripts when the text is "stop".
void print_and_stop(HSQUIRRELVM v, const SQChar *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = format_args(format, args);
    va_end(args);
    // Treats the foreign pointer as the fixture's Capture, which must still be installed.
    static_cast<Capture *>(sq_getforeignptr(v))->prints.push_back({format, text});
    // The print call returns normally; the script stops at the VM's next check of the interrupt
    // flag.
    if (text == "stop")
        sq_interrupt(v);
}

} // namespace

void TestSqInterrupt::from_another_thread_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("while") << QByteArray("started(); while (true) {}");
    QTest::newRow("for") << QByteArray("started(); for (;;) {}");
    QTest::newRow("do while") << QByteArray("started(); do {} while (1);");
    QTest::newRow("continue") << QByteArray("started(); local i = 0; while (1) { i++; if (i > 0) continue; }");
    QTest::newRow("tail recursion") << QByteArray("started(); function f(n) { return f(n + 1); } f(0);");
    QTest::newRow("generator") << QByteArray("started(); function g() { while (1) yield 1; } foreach (x in g()) {}");
    QTest::newRow("catch that loops again")
        << QByteArray("started(); while (1) try { while (1) {} } catch (e) {}");
    QTest::newRow("catch that recurses")
        << QByteArray("started(); function f() { try { while (1) {} } catch (e) { f(); } } f();");
    QTest::newRow("coroutine") << QByteArray("started(); newthread(function() { while (1) {} }).call();");
}

void TestSqInterrupt::from_another_thread()
{
    QFETCH(QByteArray, source);
    ScriptVm vm;
    std::atomic<bool> started{false};
    register_started(vm.v, &started);
    // `result` is declared after `vm` and `started`, so it is destroyed first, and the destructor
    // of a std::async future waits for the thread.
    std::future<SQRESULT> result = std::async(std::launch::async, [&] { return vm.run(source.constData()); });
    while (!started.load())
        std::this_thread::yield();
    // The pause makes sure the script is in its loop; the zero wait then confirms it has not ended
    // on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCOMPARE(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // still going
    sq_interrupt(vm.v);
    // Aborts instead of hanging, since the thread running the loop cannot be stopped any other
    // way.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        qFatal("the script was not interrupted");
    QVERIFY(SQ_FAILED(result.get()));
    QCOMPARE(vm.last_error(), std::string("interrupted"));
    // raiseerror is left on by default, so the error handler's dump contains the interrupt.
    QVERIFY(vm.capture.errored().find("AN ERROR HAS OCCURED [interrupted]") != std::string::npos);
}

void TestSqInterrupt::from_a_print_callback_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("printed");
    // The third print is "stop", so the output is "x", "x", "stop" and nothing after.
    QTest::newRow("loop") << QByteArray("local i = 0; while (true) print(++i == 3 ? \"stop\" : \"x\");")
                          << "xxstop";
    QTest::newRow("next call") << QByteArray("print(\"a\"); print(\"stop\"); print(\"b\");") << "astop";
    QTest::newRow("recursion") << QByteArray("function f(n) { print(n == 2 ? \"stop\" : \"r\"); f(n + 1); } f(0);")
                               << "rrstop";
    // The catch never prints `e`: the interrupt passes through try/catch.
    QTest::newRow("catch") << QByteArray("while (true) try { print(\"stop\"); while (true) {} } catch (e) { print(e); }")
                           << "stop";
    // "after" is never printed: the interrupt inside the coroutine also ends the script that
    // called it.
    QTest::newRow("in a coroutine")
        << QByteArray("newthread(function() { print(\"stop\"); while (true) {} }).call(); print(\"after\");")
        << "stop";
}

void TestSqInterrupt::from_a_print_callback()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, printed);
    ScriptVm vm;
    sq_setprintfunc(vm.v, print_and_stop, capture_error);
    QVERIFY(SQ_FAILED(vm.run(source.constData())));
    QCOMPARE(QString::fromStdString(vm.capture.printed()), printed);
    QCOMPARE(vm.last_error(), std::string("interrupted"));
}

void TestSqInterrupt::later_calls_fail()
{
    ScriptVm vm;
    QCOMPARE(vm.run_integer("function again() { return 7; } return again();"), SQInteger(7));
    // Interrupting an idle VM still sets the flag; both the host call and the next run fail.
    sq_interrupt(vm.v);
    sq_pushroottable(vm.v);
    sq_pushstring(vm.v, "again", -1);
    QVERIFY(SQ_SUCCEEDED(sq_get(vm.v, -2)));
    sq_pushroottable(vm.v);
    QVERIFY(SQ_FAILED(sq_call(vm.v, 1, SQTrue, SQFalse)));
    QCOMPARE(vm.last_error(), std::string("interrupted"));
    QVERIFY(SQ_FAILED(vm.run("return 1;")));
    QCOMPARE(vm.last_error(), std::string("interrupted"));
}

QTEST_APPLESS_MAIN(TestSqInterrupt)
#include "tst_sq_interrupt.moc"
