// The print and error functions: scripts' text arrives as an argument, never as the format, and the
// standard handlers write the compile-error line and the runtime dump one call per line.

#include "vm_fixture.h"

#include <QtTest>

// Each test builds its own ScriptVm and checks afterwards what its capture recorded: every print
// or error call is kept as a PrintCall holding both the format it was given and the text it
// produced.
class TestSqPrintFunctions : public QObject {
    Q_OBJECT

private slots:
    void script_text_is_an_argument_data();
    void script_text_is_an_argument();
    void functions_read_back();
    void no_print_function_is_harmless();
    void compile_error_line();
    void compile_error_without_raise_is_silent();
    void runtime_dump_one_call_per_line();
    void caught_errors_print_nothing();
};

void TestSqPrintFunctions::script_text_is_an_argument_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("errored");

    // The percent sequences in the script's string must come out literally; they would only do so
    // if the handler passes the text as an argument and not as the format, which the loop over the
    // records checks.
    QTest::newRow("print") << "print(\"50% of %s %d\\n\");" << "50% of %s %d\n" << "";
    QTest::newRow("error") << "error(\"%n%n\");" << "" << "%n%n";
    QTest::newRow("print a number") << "print(1.5);" << "1.5" << "";
    // Prints and errors are kept in separate records, so interleaved calls join to "ac" on one
    // side and "b" on the other.
    QTest::newRow("both") << "print(\"a\"); error(\"b\"); print(\"c\");" << "ac" << "b";
}

void TestSqPrintFunctions::script_text_is_an_argument()
{
    QFETCH(QString, script);
    QFETCH(QString, printed);
    QFETCH(QString, errored);

    ScriptVm vm;
    QVERIFY(SQ_SUCCEEDED(vm.run(script.toUtf8().constData())));
    QCOMPARE(QString::fromStdString(vm.capture.printed()), printed);
    QCOMPARE(QString::fromStdString(vm.capture.errored()), errored);
    // Every recorded call, in either record, must have used "%s" as its format, so no script text
    // ever sits in the format position.
    for (const PrintCall &c : vm.capture.prints)
        QCOMPARE(QString::fromStdString(c.format), QString("%s"));
    for (const PrintCall &c : vm.capture.errors)
        QCOMPARE(QString::fromStdString(c.format), QString("%s"));
}

void TestSqPrintFunctions::functions_read_back()
{
    ScriptVm vm;
    // Reading the functions back must return the same pointers that the fixture installed.
    QVERIFY(sq_getprintfunc(vm.v) == SQPRINTFUNCTION(capture_print));
    QVERIFY(sq_geterrorfunc(vm.v) == SQPRINTFUNCTION(capture_error));
}

void TestSqPrintFunctions::no_print_function_is_harmless()
{
    ScriptVm vm;
    // With both functions null, each of a successful run, a runtime failure and a compile failure
    // must still return its status without any call reaching the capture.
    sq_setprintfunc(vm.v, nullptr, nullptr);
    QVERIFY(SQ_SUCCEEDED(vm.run("print(\"x\"); error(\"y\"); return 1;")));
    // Removes the value returned by the first run, so that the later runs start from an empty
    // stack.
    sq_pop(vm.v, 1);
    QVERIFY(SQ_FAILED(vm.run("local t = {}; return t.missing;")));
    QVERIFY(SQ_FAILED(vm.run("local x = (1;")));
    QVERIFY(vm.capture.prints.empty());
    QVERIFY(vm.capture.errors.empty());
}

void TestSqPrintFunctions::compile_error_line()
{
    ScriptVm vm;
    const char source[] = "print(\"never\");\nlocal x = (1 + 2;\n";
    // sizeof source - 1 leaves out the terminating NUL, and SQTrue asks the compiler to report its
    // error through the error function.
    QVERIFY(SQ_FAILED(sq_compilebuffer(vm.v, source, SQInteger(sizeof source - 1), "unit.nut", SQTrue)));
    QCOMPARE(vm.capture.errors.size(), size_t(1));
    // The handler passes the source name, line, column and message as separate arguments to this
    // one fixed format, so the whole compile error arrives in a single call.
    QCOMPARE(QString::fromStdString(vm.capture.errors[0].format),
             QString("%s line = (%d) column = (%d) : error %s\n"));
    QCOMPARE(QString::fromStdString(vm.capture.errors[0].text),
             QString("unit.nut line = (2) column = (18) : error expected ')'\n"));
    // last_error keeps only the bare message, without the location.
    QCOMPARE(vm.last_error(), std::string("expected ')'"));
    QVERIFY(vm.capture.prints.empty());
}

void TestSqPrintFunctions::compile_error_without_raise_is_silent()
{
    ScriptVm vm;
    const char source[] = "local = 1;";
    // With SQFalse the error function is not called, but the message is still recorded as the last
    // error.
    QVERIFY(SQ_FAILED(sq_compilebuffer(vm.v, source, SQInteger(sizeof source - 1), "unit.nut", SQFalse)));
    QVERIFY(vm.capture.errors.empty());
    QCOMPARE(vm.last_error(), std::string("expected 'IDENTIFIER'"));
}

void TestSqPrintFunctions::runtime_dump_one_call_per_line()
{
    ScriptVm vm;
    QVERIFY(SQ_FAILED(vm.run("function f(n, s) {\n"
                             "\tlocal half = n / 2.0;\n"
                             "\tlocal ok = true;\n"
                             "\tthrow \"stop\";\n"
                             "}\n"
                             "local count = 3;\n"
                             "f(count, \"word\");\n")));
    // The dump arrives one call per line: first the message, then the call stack innermost first,
    // then each frame's locals in the same order. Within a frame the newest local comes first,
    // then the parameters in reverse, then this. For f that gives ok, half (3 / 2.0 = 1.5), s, n
    // and this.
    const QStringList expected = {
        "\nAN ERROR HAS OCCURED [stop]\n",
        "\nCALLSTACK\n",
        "*FUNCTION [f()] test line [4]\n",
        "*FUNCTION [main()] test line [7]\n",
        "\nLOCALS\n",
        "[ok] true\n",
        "[half] 1.5\n",
        "[s] \"word\"\n",
        "[n] 3\n",
        "[this] TABLE\n",
        "[count] 3\n",
        "[vargv] ARRAY\n",
        "[this] TABLE\n",
    };
    QStringList got;
    for (const PrintCall &c : vm.capture.errors)
        got << QString::fromStdString(c.text);
    QCOMPARE(got, expected);
    QCOMPARE(vm.last_error(), std::string("stop"));
    QVERIFY(vm.capture.prints.empty());
    // The failed run leaves nothing behind on the stack.
    QCOMPARE(sq_gettop(vm.v), SQInteger(0));
}

void TestSqPrintFunctions::caught_errors_print_nothing()
{
    ScriptVm vm;
    // Both the thrown string and the missing-index error are caught inside the script, so the run
    // succeeds and no dump is written.
    QCOMPARE(vm.run_integer("try { throw \"x\"; } catch (e) {} try { local t = {}; t.y; } catch (e) {} return 2;"),
             SQInteger(2));
    QVERIFY(vm.capture.errors.empty());
}

QTEST_APPLESS_MAIN(TestSqPrintFunctions)
#include "tst_sq_print_functions.moc"
