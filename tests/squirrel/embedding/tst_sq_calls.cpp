// Calls across the boundary: sq_call's parameter count includes `this`, natives see `this` at position 1
// and their arguments after it, errors raised by natives reach scripts' catch blocks, an error a debug
// hook raises never reaches the host, and the foreign pointer reaches natives.

#include "vm_fixture.h"

#include <QtTest>

// Each slot builds its own ScriptVm, so no test sees globals, natives or stack contents that
// another test left behind.
class TestSqCalls : public QObject {
    Q_OBJECT

private slots:
    void call_count_includes_this();
    void call_with_wrong_count_fails();
    void call_without_retval_leaves_the_closure();
    void native_sees_this_and_arguments();
    void native_return_conventions_data();
    void native_return_conventions();
    void native_errors_are_catchable();
    void native_error_reaches_the_host();
    void hook_error_leaves_no_last_error_data();
    void hook_error_leaves_no_last_error();
    void paramscheck_rejects_bad_calls_data();
    void paramscheck_rejects_bad_calls();
    void foreign_pointer_reaches_natives();
};

namespace {

// Leaves the stack as it found it: the root table is pushed, the named closure is slotted into it,
// and the root table is popped again.
void set_root_function(HSQUIRRELVM v, const SQChar *name, SQFUNCTION f, SQInteger nparams = 0,
                       const SQChar *mask = nullptr)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, f, 0);
    // With a count of 0 no parameter check is installed and `mask` is ignored.
    if (nparams != 0)
        sq_setparamscheck(v, nparams, mask);
    sq_setnativeclosurename(v, -1, name);
    // At -3 sits the root table, under the name and the closure; sq_newslot consumes both of them.
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

// Pushes the root table's slot `name`.
void push_root_slot(HSQUIRRELVM v, const SQChar *name)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    // sq_get replaces the key with the value it finds. Removing the root table below it then
    // leaves exactly one new value on the stack.
    sq_get(v, -2);
    sq_remove(v, -2);
}

// Returns "<top>:<type of this>:<sum of integer arguments>".
SQInteger describe_call(HSQUIRRELVM v)
{
    // The top counts `this` at index 1 plus every argument. For example, describe(1, 2, 3) sees a
    // top of 4.
    SQInteger top = sq_gettop(v);
    SQInteger sum = 0;
    // Starts at 2 to skip `this`. Arguments that are not integers make sq_getinteger fail, so they
    // add nothing.
    for (SQInteger i = 2; i <= top; ++i) {
        SQInteger n = 0;
        if (SQ_SUCCEEDED(sq_getinteger(v, i, &n)))
            sum += n;
    }
    const SQChar *type = "?";
    // sq_typeof pushes the type's name. The string is built before that name is popped, so `type`
    // is never read after the pop.
    sq_typeof(v, 1);
    sq_getstring(v, -1, &type);
    std::string out = std::to_string(top) + ":" + type + ":" + std::to_string(sum);
    sq_pop(v, 1);
    sq_pushstring(v, out.c_str(), -1);
    return 1;
}

SQInteger returns_nothing(HSQUIRRELVM v)
{
    // Returning 0 gives the script null. The pushed 123 is simply ignored.
    sq_pushinteger(v, 123); // left on the stack but not returned
    return 0;
}

SQInteger returns_value(HSQUIRRELVM v)
{
    sq_pushinteger(v, 1);
    // Only the top value (2) is the result; the 1 underneath it is discarded.
    sq_pushinteger(v, 2); // the top is the result
    return 1;
}

SQInteger raises_string(HSQUIRRELVM v)
{
    // sq_throwerror returns a failure code, and returning that code is what makes the call fail.
    return sq_throwerror(v, "native failure");
}

SQInteger raises_table(HSQUIRRELVM v)
{
    sq_newtable(v);
    sq_pushstring(v, "code", -1);
    sq_pushinteger(v, 7);
    sq_newslot(v, -3, SQFalse);
    // Throws the table on top, so a script's catch receives it with e.code == 7.
    return sq_throwobject(v);
}

SQInteger read_foreign(HSQUIRRELVM v)
{
    // A null foreign pointer yields -1, which no test expects.
    const int *cell = static_cast<const int *>(sq_getforeignptr(v));
    sq_pushinteger(v, cell ? *cell : -1);
    return 1;
}

} // namespace

void TestSqCalls::call_count_includes_this()
{
    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    // Expected result: 4 * 10 + 2 + 1000 = 1042, where 1000 is read through `this` (the root
    // table). run leaves a value, which is popped next.
    QVERIFY(SQ_SUCCEEDED(vm.run("function add(a, b) { return a * 10 + b + this.offset; } offset <- 1000;")));
    sq_pop(v, 1);
    push_root_slot(v, "add");
    sq_pushroottable(v);
    sq_pushinteger(v, 4);
    sq_pushinteger(v, 2);
    // The count of 3 is the root table as `this`, plus 4 and 2. sq_call pops only the parameters,
    // so the closure stays and the result lands above it.
    QVERIFY(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse)));
    QCOMPARE(sq_gettop(v), SQInteger(2)); // the closure stays, the result is pushed
    SQInteger n = 0;
    QVERIFY(SQ_SUCCEEDED(sq_getinteger(v, -1, &n)));
    QCOMPARE(n, SQInteger(1042));

    // Another `this` is just the first parameter.
    sq_pop(v, 1);
    // A table with offset 5000 is used as `this`, giving 1 * 10 + 1 + 5000 = 5011. The closure is
    // still at index 1 from the previous call.
    sq_newtable(v);
    sq_pushstring(v, "offset", -1);
    sq_pushinteger(v, 5000);
    sq_newslot(v, -3, SQFalse);
    sq_pushinteger(v, 1);
    sq_pushinteger(v, 1);
    QVERIFY(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse)));
    QVERIFY(SQ_SUCCEEDED(sq_getinteger(v, -1, &n)));
    QCOMPARE(n, SQInteger(5011));
}

void TestSqCalls::call_with_wrong_count_fails()
{
    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    QVERIFY(SQ_SUCCEEDED(vm.run("function add(a, b) { return a + b; }")));
    sq_pop(v, 1);
    push_root_slot(v, "add");
    sq_pushroottable(v);
    sq_pushinteger(v, 4);
    // Counting the arguments without `this` is the classic mistake: one parameter short.
    QVERIFY(SQ_FAILED(sq_call(v, 2, SQTrue, SQFalse)));
    QCOMPARE(vm.last_error(), std::string("wrong number of parameters"));
    // raiseerror is SQFalse, so the failed call reports nothing to the error handler.
    QVERIFY(vm.capture.errors.empty());
}

void TestSqCalls::call_without_retval_leaves_the_closure()
{
    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    QVERIFY(SQ_SUCCEEDED(vm.run("function note(x) { ::noted <- x; return 5; }")));
    sq_pop(v, 1);
    push_root_slot(v, "note");
    sq_pushroottable(v);
    sq_pushinteger(v, 77);
    // Without a return value nothing is pushed, so only the closure remains, at index 1. The
    // call's effect is checked through the global it set.
    QVERIFY(SQ_SUCCEEDED(sq_call(v, 2, SQFalse, SQFalse)));
    QCOMPARE(sq_gettop(v), SQInteger(1));
    QCOMPARE(sq_gettype(v, 1), OT_CLOSURE);
    QCOMPARE(vm.run_integer("return noted;"), SQInteger(77));
}

void TestSqCalls::native_sees_this_and_arguments()
{
    ScriptVm vm;
    set_root_function(vm.v, "describe", describe_call);
    // `this` varies by call site: the root table for plain calls, the object for o.f, the instance
    // for C().f, and the string passed to .call.
    QCOMPARE(vm.run_string("return describe();"), std::string("1:table:0"));
    QCOMPARE(vm.run_string("return describe(1, 2, 3);"), std::string("4:table:6"));
    QCOMPARE(vm.run_string("local o = { f = describe }; return o.f(5);"), std::string("2:table:5"));
    QCOMPARE(vm.run_string("class C { f = describe; } return C().f(1, 1);"), std::string("3:instance:2"));
    QCOMPARE(vm.run_string("return describe.call(\"self\", 9);"), std::string("2:string:9"));
}

void TestSqCalls::native_return_conventions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0 returns null") << "return typeof nothing();" << "null";
    QTest::newRow("1 returns the top") << "return value();" << "2";
}

void TestSqCalls::native_return_conventions()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);

    ScriptVm vm;
    set_root_function(vm.v, "nothing", returns_nothing);
    set_root_function(vm.v, "value", returns_value);
    QCOMPARE(QString::fromStdString(vm.run_string(script.toUtf8().constData())), expected);
    // The stack must end empty even when the native left an unreturned value behind.
    QCOMPARE(sq_gettop(vm.v), SQInteger(0));
}

void TestSqCalls::native_errors_are_catchable()
{
    ScriptVm vm;
    set_root_function(vm.v, "fail", raises_string);
    set_root_function(vm.v, "fail_table", raises_table);
    QCOMPARE(vm.run_string("try { fail(); return \"not raised\"; } catch (e) { return \"caught \" + e; }"),
             std::string("caught native failure"));
    QCOMPARE(vm.run_integer("try { fail_table(); } catch (e) { return e.code; } return -1;"), SQInteger(7));
    // A caught error never reaches the error handler.
    QVERIFY(vm.capture.errors.empty());
}

void TestSqCalls::native_error_reaches_the_host()
{
    ScriptVm vm;
    set_root_function(vm.v, "fail", raises_string);
    // The second argument turns raiseerror off, which matches the comment on the capture check
    // below.
    QVERIFY(SQ_FAILED(vm.run("fail();", SQFalse)));
    QCOMPARE(vm.last_error(), std::string("native failure"));
    QVERIFY(vm.capture.errors.empty()); // raiseerror off: no dump
    QCOMPARE(sq_gettop(vm.v), SQInteger(0));

    // Called directly by the host.
    push_root_slot(vm.v, "fail");
    sq_pushroottable(vm.v);
    // A count of 1 means `this` is the only parameter.
    QVERIFY(SQ_FAILED(sq_call(vm.v, 1, SQTrue, SQFalse)));
    QCOMPARE(vm.last_error(), std::string("native failure"));
}

void TestSqCalls::hook_error_leaves_no_last_error_data()
{
    QTest::addColumn<QByteArray>("event");

    // Each row names the hook event letter that makes the hook throw: call, return or line.
    QTest::newRow("call") << QByteArray("c");
    QTest::newRow("return") << QByteArray("r");
    QTest::newRow("line") << QByteArray("l");
}

// The hook runs with errors off: a call that succeeded while the hook threw leaves the VM's last
// error as it was, here none.
void TestSqCalls::hook_error_leaves_no_last_error()
{
    QFETCH(QByteArray, event);

    ScriptVm vm;
    sq_enabledebuginfo(vm.v, SQTrue);  // line events
    // The hook throws only on the chosen event; f() + f() must still return 2.
    const QByteArray script = "setdebughook(function(ev, src, line, fn) { if (ev == '" + event +
                              "') throw \"hook error\"; });\n"
                              "function f() { return 1; }\n"
                              "return f() + f();";
    QCOMPARE(vm.run_integer(script.constData()), SQInteger(2));
    // Pushes the VM's last error, which must still be null.
    sq_getlasterror(vm.v);
    QCOMPARE(sq_gettype(vm.v, -1), OT_NULL);
    sq_pop(vm.v, 1);
    QVERIFY(vm.capture.errors.empty());
}

void TestSqCalls::paramscheck_rejects_bad_calls_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("result");

    // With a mask of ".ns", `this` may be any type, parameter 1 must be an integer or float, and
    // parameter 2 a string, for 3 parameters in all.
    QTest::newRow("right") << "return checked(3, \"s\");" << "2:string:...";
    QTest::newRow("too few") << "checked(3);" << "error: wrong number of parameters";
    QTest::newRow("too many") << "checked(3, \"s\", 4);" << "error: wrong number of parameters";
    QTest::newRow("wrong type") << "checked(\"s\", \"s\");"
                                << "error: parameter 1 has an invalid type 'string' ; expected: 'integer|float'";
}

// A native with a parameter check never runs on a bad call.
void TestSqCalls::paramscheck_rejects_bad_calls()
{
    QFETCH(QString, script);
    QFETCH(QString, result);

    ScriptVm vm;
    // The lambda captures nothing, so it converts to SQFUNCTION. It only runs when the parameter
    // check passes.
    set_root_function(vm.v, "checked", [](HSQUIRRELVM v) -> SQInteger {
        sq_pushstring(v, "2:string:...", -1);
        return 1;
    }, 3, ".ns");
    std::string got;
    // On success the result sits on top and is popped, leaving the stack as it was.
    if (SQ_SUCCEEDED(vm.run(script.toUtf8().constData(), SQFalse))) {
        got = vm.top_string();
        sq_pop(vm.v, 1);
    } else {
        got = "error: " + vm.last_error();
    }
    QCOMPARE(QString::fromStdString(got), result);
}

void TestSqCalls::foreign_pointer_reaches_natives()
{
    ScriptVm vm;
    // The fixture starts the VM with &vm.capture as its foreign pointer.
    QCOMPARE(sq_getforeignptr(vm.v), static_cast<SQUserPointer>(&vm.capture));
    int cell = 31;
    sq_setforeignptr(vm.v, &cell);
    QCOMPARE(sq_getforeignptr(vm.v), static_cast<SQUserPointer>(&cell));
    set_root_function(vm.v, "foreign", read_foreign);
    sq_setforeignptr(vm.v, &cell);
    SQInteger n = -999;
    // 17 is the length of "return foreign();", so no terminator is passed.
    QVERIFY(SQ_SUCCEEDED(sq_compilebuffer(vm.v, "return foreign();", 17, "test", SQFalse)));
    sq_pushroottable(vm.v);
    QVERIFY(SQ_SUCCEEDED(sq_call(vm.v, 1, SQTrue, SQFalse)));
    sq_getinteger(vm.v, -1, &n);
    QCOMPARE(n, SQInteger(31));
    // Puts the fixture's pointer back before `cell` goes out of scope.
    sq_setforeignptr(vm.v, &vm.capture);
}

QTEST_APPLESS_MAIN(TestSqCalls)
#include "tst_sq_calls.moc"
