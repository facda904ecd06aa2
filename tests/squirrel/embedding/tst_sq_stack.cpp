// The stack as the host sees it: positive and negative indices, the stack-shaping calls, typed reads and
// the slot calls on tables and arrays.

#include "vm_fixture.h"

#include <QtTest>

// The tests push values from the host and check the stack's height and contents after each call,
// which shows how many values each call pops and pushes.
class TestSqStack : public QObject {
    Q_OBJECT

private slots:
    void indices_and_reshaping();
    void typed_reads_data();
    void typed_reads();
    void getinteger_truncates_floats_data();
    void getinteger_truncates_floats();
    void table_slots();
    void raw_access_skips_delegates();
    void arrays();
    void user_pointer_round_trip();
};

namespace {

// Returns -999 when the read fails, a value never pushed by these tests, so a failed read shows up
// as a mismatch instead of passing on a leftover value.
SQInteger integer_at(HSQUIRRELVM v, SQInteger idx)
{
    SQInteger n = -1;
    if (SQ_FAILED(sq_getinteger(v, idx, &n)))
        return -999;
    return n;
}

} // namespace

void TestSqStack::indices_and_reshaping()
{
    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    QCOMPARE(sq_gettop(v), SQInteger(0));
    sq_pushinteger(v, 10);
    sq_pushinteger(v, 20);
    sq_pushinteger(v, 30);
    QCOMPARE(sq_gettop(v), SQInteger(3));
    QCOMPARE(integer_at(v, 1), SQInteger(10));
    // Negative indices count down from the top: with three values, -1 is index 3 (30) and -3 is
    // index 1 (10).
    QCOMPARE(integer_at(v, -1), SQInteger(30));
    QCOMPARE(integer_at(v, -3), SQInteger(10));

    // Copies the value at index 1 to the top, giving 10, 20, 30, 10.
    sq_push(v, 1);
    QCOMPARE(sq_gettop(v), SQInteger(4));
    QCOMPARE(integer_at(v, -1), SQInteger(10));

    // Removing index 2 shifts the values above it down, giving 10, 30, 10; removing -1 then drops
    // the copy and leaves 10, 30.
    sq_remove(v, 2);
    QCOMPARE(sq_gettop(v), SQInteger(3));
    QCOMPARE(integer_at(v, 2), SQInteger(30));
    sq_remove(v, -1);
    QCOMPARE(integer_at(v, -1), SQInteger(30));

    // Raising the top from 2 to 4 fills the new slots 3 and 4 with null.
    sq_settop(v, 4);
    QCOMPARE(sq_gettop(v), SQInteger(4));
    QCOMPARE(sq_gettype(v, 3), OT_NULL);
    QCOMPARE(sq_gettype(v, 4), OT_NULL);
    // Popping three of the four values leaves only the original 10.
    sq_pop(v, 3);
    QCOMPARE(sq_gettop(v), SQInteger(1));
    QCOMPARE(integer_at(v, 1), SQInteger(10));
    sq_settop(v, 0);
    QCOMPARE(sq_gettop(v), SQInteger(0));
}

void TestSqStack::typed_reads_data()
{
    QTest::addColumn<QString>("pushed");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("integer_ok");
    QTest::addColumn<bool>("float_ok");
    QTest::addColumn<bool>("bool_ok");
    QTest::addColumn<bool>("string_ok");

    // The four bool columns say whether the integer, float, bool and string reads succeed on the
    // pushed value.
    QTest::newRow("integer") << "integer" << int(OT_INTEGER) << true << true << false << false;
    QTest::newRow("float") << "float" << int(OT_FLOAT) << true << true << false << false;
    QTest::newRow("bool") << "bool" << int(OT_BOOL) << false << false << true << false;
    QTest::newRow("string") << "string" << int(OT_STRING) << false << false << false << true;
    QTest::newRow("null") << "null" << int(OT_NULL) << false << false << false << false;
    QTest::newRow("table") << "table" << int(OT_TABLE) << false << false << false << false;
}

// Reads succeed only for their own type (integer and float read each other), never by coercion.
void TestSqStack::typed_reads()
{
    QFETCH(QString, pushed);
    QFETCH(int, type);
    QFETCH(bool, integer_ok);
    QFETCH(bool, float_ok);
    QFETCH(bool, bool_ok);
    QFETCH(bool, string_ok);

    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    // The row's name selects what is pushed; any name not listed pushes a new table.
    if (pushed == "integer")
        sq_pushinteger(v, 7);
    else if (pushed == "float")
        sq_pushfloat(v, 7.5f);
    else if (pushed == "bool")
        sq_pushbool(v, SQTrue);
    else if (pushed == "string")
        sq_pushstring(v, "seven", -1);
    else if (pushed == "null")
        sq_pushnull(v);
    else
        sq_newtable(v);

    QCOMPARE(int(sq_gettype(v, -1)), type);
    SQInteger i = 0;
    SQFloat f = 0;
    SQBool b = SQFalse;
    const SQChar *s = nullptr;
    QCOMPARE(SQ_SUCCEEDED(sq_getinteger(v, -1, &i)), integer_ok);
    QCOMPARE(SQ_SUCCEEDED(sq_getfloat(v, -1, &f)), float_ok);
    QCOMPARE(SQ_SUCCEEDED(sq_getbool(v, -1, &b)), bool_ok);
    QCOMPARE(SQ_SUCCEEDED(sq_getstring(v, -1, &s)), string_ok);
    if (string_ok)
        QCOMPARE(QByteArray(s), QByteArray("seven"));
    if (bool_ok)
        QCOMPARE(b, SQBool(SQTrue));
}

void TestSqStack::getinteger_truncates_floats_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<qint64>("expected");

    // Truncation goes toward zero, so -3.75 reads as -3, not -4.
    QTest::newRow("positive fraction") << 3.75f << qint64(3);
    QTest::newRow("negative fraction") << -3.75f << qint64(-3);
    QTest::newRow("below one") << 0.5f << qint64(0);
    QTest::newRow("whole") << 1024.0f << qint64(1024);
}

// A host that must refuse floats tests the type first: the read itself truncates toward zero.
void TestSqStack::getinteger_truncates_floats()
{
    QFETCH(float, value);
    QFETCH(qint64, expected);

    ScriptVm vm;
    sq_pushfloat(vm.v, value);
    SQInteger n = -1;
    QVERIFY(SQ_SUCCEEDED(sq_getinteger(vm.v, -1, &n)));
    QCOMPARE(qint64(n), expected);
    // The read does not convert the stored value: it is still a float afterwards.
    QCOMPARE(sq_gettype(vm.v, -1), OT_FLOAT);
}

void TestSqStack::table_slots()
{
    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    sq_newtable(v);
    sq_pushstring(v, "answer", -1);
    sq_pushinteger(v, 41);
    // sq_newslot with the table at -3 takes the key and value off the stack, leaving only the
    // table (height 1).
    QVERIFY(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    QCOMPARE(sq_gettop(v), SQInteger(1));

    sq_pushstring(v, "answer", -1);
    sq_pushinteger(v, 42);
    // sq_set replaces the value of a slot that already exists and also pops its key and value.
    QVERIFY(SQ_SUCCEEDED(sq_set(v, -3)));
    QCOMPARE(sq_gettop(v), SQInteger(1));

    sq_pushstring(v, "answer", -1);
    // sq_get pops the key and pushes the value it finds.
    QVERIFY(SQ_SUCCEEDED(sq_get(v, -2)));
    QCOMPARE(integer_at(v, -1), SQInteger(42));
    sq_pop(v, 1);

    // sq_set does not create slots; a failed sq_get pops its key.
    sq_pushstring(v, "missing", -1);
    sq_pushinteger(v, 1);
    QVERIFY(SQ_FAILED(sq_set(v, -3)));
    // The stack height after a failed sq_set is not part of the test, so it is reset to the table
    // alone before the next check.
    sq_settop(v, 1);
    sq_pushstring(v, "missing", -1);
    QVERIFY(SQ_FAILED(sq_get(v, -2)));
    QCOMPARE(sq_gettop(v), SQInteger(1));

    // The table is visible to scripts once it sits in the root table.
    sq_pushroottable(v);
    sq_pushstring(v, "host_table", -1);
    // Copies the table from index 1 as the value: newslot pops the key and the copy, and the pop
    // that follows removes the root table and the original table.
    sq_push(v, 1);
    QVERIFY(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    sq_pop(v, 2);
    QCOMPARE(vm.run_integer("return host_table.answer;"), SQInteger(42));
}

void TestSqStack::raw_access_skips_delegates()
{
    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    // The run returns t, and its delegate's _get answers 99 for any key that t lacks.
    QVERIFY(SQ_SUCCEEDED(vm.run("local t = {own = 1};"
                                "t.setdelegate({ _get = function(k) { return 99; } });"
                                "return t;")));
    sq_pushstring(v, "other", -1);
    QVERIFY(SQ_SUCCEEDED(sq_get(v, -2)));
    QCOMPARE(integer_at(v, -1), SQInteger(99));
    sq_pop(v, 1);
    sq_pushstring(v, "other", -1);
    // sq_rawget ignores the delegate, so the missing key fails, and the key is popped, leaving the
    // table alone.
    QVERIFY(SQ_FAILED(sq_rawget(v, -2)));
    QCOMPARE(sq_gettop(v), SQInteger(1));

    sq_pushstring(v, "fresh", -1);
    sq_pushinteger(v, 5);
    // Unlike sq_set, sq_rawset creates the slot that did not exist.
    QVERIFY(SQ_SUCCEEDED(sq_rawset(v, -3)));
    sq_pushstring(v, "fresh", -1);
    QVERIFY(SQ_SUCCEEDED(sq_rawget(v, -2)));
    QCOMPARE(integer_at(v, -1), SQInteger(5));
}

void TestSqStack::arrays()
{
    ScriptVm vm;
    HSQUIRRELVM v = vm.v;
    sq_newarray(v, 0);
    // Each sq_arrayappend pops the pushed value, so the array ends up as 10, 20, 30 while the
    // height stays 1.
    for (SQInteger n = 1; n <= 3; ++n) {
        sq_pushinteger(v, n * 10);
        QVERIFY(SQ_SUCCEEDED(sq_arrayappend(v, -2)));
    }
    QCOMPARE(sq_gettop(v), SQInteger(1));
    QCOMPARE(sq_getsize(v, -1), SQInteger(3));
    sq_pushinteger(v, 2);
    // Indices start at zero, so index 2 is the third element, 30.
    QVERIFY(SQ_SUCCEEDED(sq_get(v, -2)));
    QCOMPARE(integer_at(v, -1), SQInteger(30));
    sq_pop(v, 1);
    sq_pushinteger(v, 3);
    // Index 3 lies past the end; the read fails and its key is popped.
    QVERIFY(SQ_FAILED(sq_get(v, -2)));
    QCOMPARE(sq_gettop(v), SQInteger(1));

    // An array created with size 2 holds two null elements.
    sq_newarray(v, 2);
    QCOMPARE(sq_getsize(v, -1), SQInteger(2));
    sq_pushinteger(v, 0);
    QVERIFY(SQ_SUCCEEDED(sq_get(v, -2)));
    QCOMPARE(sq_gettype(v, -1), OT_NULL);
}

void TestSqStack::user_pointer_round_trip()
{
    ScriptVm vm;
    int cell = 0;
    sq_pushuserpointer(vm.v, &cell);
    QCOMPARE(sq_gettype(vm.v, -1), OT_USERPOINTER);
    SQUserPointer p = nullptr;
    QVERIFY(SQ_SUCCEEDED(sq_getuserpointer(vm.v, -1, &p)));
    QCOMPARE(p, static_cast<SQUserPointer>(&cell));
    sq_pushinteger(vm.v, 1);
    // An integer is not a user pointer, so the read fails.
    QVERIFY(SQ_FAILED(sq_getuserpointer(vm.v, -1, &p)));
}

QTEST_APPLESS_MAIN(TestSqStack)
#include "tst_sq_stack.moc"
