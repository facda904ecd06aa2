// The memory cap may stop a script at any allocation. Each script here runs once without a cap, then
// under a sweep of caps: every cap just below the smallest one it runs clean at, and caps spread down
// to where the compiler itself is stopped. Every run must end with the output of the run without a cap
// or with "out of memory" (caught by the script or reported), leave the VM idle with its stack as
// before, and close cleanly; under the sanitizers a broken unwind or close fails the whole test.

#include "vm_fixture.h"

#include "squirrel/sqlimits.h"

#include <QtTest>

class TestSqMemoryCap : public QObject {
    Q_OBJECT

private slots:
    void every_cap_stops_cleanly_data();
    void every_cap_stops_cleanly();
};

namespace {

// Every cap this far below the smallest clean one, then this many caps spread below.
constexpr SQInteger fine_caps = 300;
constexpr SQInteger coarse_caps = 100;

struct Outcome {
    bool clean;     // no error reported or caught anywhere
    bool stopped;   // "out of memory" reached the script or the host
    std::string printed;
    std::string problem;  // the VM left in a state a stop must not leave
};

Outcome run_capped(const char *source, SQInteger cap)
{
    ScriptVm vm;
    if (cap >= 0)
        sq_setmemorylimit(vm.v, cap);
    SQInteger top = sq_gettop(vm.v);
    SQRESULT r = vm.run(source);
    Outcome o;
    if (SQ_SUCCEEDED(r))
        sq_pop(vm.v, 1);
    o.printed = vm.capture.printed();
    std::string reported = vm.capture.errored() + (SQ_FAILED(r) ? vm.last_error() : std::string());
    o.clean = SQ_SUCCEEDED(r) && reported.empty();
    o.stopped = (reported + o.printed).find("out of memory") != std::string::npos;
    if (sq_gettop(vm.v) != top)
        o.problem = "stack top " + std::to_string(sq_gettop(vm.v)) + ", was " + std::to_string(top);
    else if (sq_getvmstate(vm.v) != SQ_VMSTATE_IDLE)
        o.problem = "the VM is not idle";
    return o;
}

}  // namespace

void TestSqMemoryCap::every_cap_stops_cleanly_data()
{
    QTest::addColumn<QByteArray>("source");

    // Traps inside the generator move to the caller's frame at each resume and back at each yield.
    const QByteArray generator = R"(
        function gen() {
          yield 0;
          try { try { try { try { try { yield 1; } catch (e) { print("c5 " + e + "\n"); } }
          catch (e) { print("c4 " + e + "\n"); } } catch (e) { print("c3 " + e + "\n"); } }
          catch (e) { print("c2 " + e + "\n"); } } catch (e) { print("c1 " + e + "\n"); }
          yield 2;
        }
    )";
    QTest::newRow("generator stepped by resume") << generator + R"(
        local g = gen(); local r;
        resume g;
        local filler = array(300);
        try { r = resume g; } catch (e) { print("outer " + e + "\n"); }
        try { r = resume g; } catch (e) { print("outer2 " + e + "\n"); }
        try { r = resume g; } catch (e) { print("outer3 " + e + "\n"); }
        print("end\n");
    )";
    QTest::newRow("generator stepped by foreach") << generator + R"(
        for (local n = 0; n < 3; n++) {
          try { foreach (v in gen()) print(v + "\n"); } catch (e) { print("outer " + e + "\n"); }
        }
        print("end\n");
    )";
    QTest::newRow("generator stepped in a thread") << generator + R"(
        local t = newthread(function() {
          local g = gen();
          for (local n = 0; n < 3; n++) suspend(resume g);
          return "done";
        });
        local r = t.call();
        while (t.getstatus() == "suspended") r = t.wakeup(r);
        print(r + "\n");
    )";
    QTest::newRow("instances of a base and a derived class") << QByteArray(R"(
        class Node { prev = null; constructor(p) { prev = p; } }
        class Leaf extends Node { tag = 0; constructor(p) { base.constructor(p); tag = 1; } }
        local keep = null;
        for (local i = 0; i < 150; i++) keep = (i % 2) ? Node(keep) : Leaf(keep);
        print("done\n");
    )");
    QTest::newRow("classes") << QByteArray(R"(
        class Base { a = 1; function f() { return a; } }
        local keep = [];
        for (local i = 0; i < 30; i++) {
          local c = class extends Base { b = i; function g() { return b; } };
          c.h <- @() i;
          keep.append(c());
        }
        print(keep.len() + "\n");
    )");
    QTest::newRow("closures and outers") << QByteArray(R"(
        function counter() { local n = 0; return { inc = @() ++n, get = @() n }; }
        local keep = [];
        for (local i = 0; i < 60; i++) {
          local c = counter();
          c.inc(); keep.append(c);
          local x = i;
          keep.append(function() { return x + i; });
        }
        print(keep[0].get() + " " + keep.len() + "\n");
    )");
    QTest::newRow("threads") << QByteArray(R"(
        function worker(n) { local s = 0; while (true) { s += suspend(s); if (s > n) return s; } }
        local keep = [];
        for (local i = 0; i < 20; i++) {
          local t = newthread(worker);
          local r = t.call(5);
          while (t.getstatus() == "suspended") r = t.wakeup(2);
          keep.append(t);
          local u = newthread(function() { try { suspend(1); } catch (e) { return "caught " + e; } });
          u.call();
          keep.append(u.wakeupthrow("x"));
        }
        print(keep.len() + "\n");
    )");
    QTest::newRow("tables, arrays and strings growing") << QByteArray(R"(
        local t = {}, a = [], s = "";
        for (local i = 0; i < 100; i++) {
          t["k" + i] <- i;
          a.append(i); a.insert(0, s.len());
          s += i;
        }
        a.resize(300, 1);
        local b = clone a; b.extend(a);
        local u = clone t; delete u.k1;
        print(t.len() + " " + b.len() + " " + s.len() + " " + u.len() + "\n");
    )");
    // Slots keep being added after the cap stopped a growth of the table.
    QTest::newRow("a table growing on after a stop") << QByteArray(R"(
        local t = {}, added = [], caught = null;
        for (local i = 0; i < 300; i++) try { t[i * 7] <- i; added.append(i); } catch (e) caught = e;
        foreach (i in added) if (!((i * 7) in t) || t[i * 7] != i) throw "lost " + i;
        print(caught == null ? "all\n" : caught + "\n");
    )");
}

void TestSqMemoryCap::every_cap_stops_cleanly()
{
    QFETCH(QByteArray, source);
    const Outcome reference = run_capped(source.constData(), -1);
    QVERIFY2(reference.clean, reference.printed.c_str());
    const auto normal = [&](const Outcome &o) { return o.clean && o.printed == reference.printed; };

    // The smallest cap the script runs as without a cap at, searched from far below it.
    SQInteger low = 0, high = SQInteger(64) << 20;
    while (high - low > 1) {
        SQInteger mid = (low + high) / 2;
        (normal(run_capped(source.constData(), mid)) ? high : low) = mid;
    }

    std::vector<SQInteger> caps;
    for (SQInteger cap = high - 1; cap > 0 && cap >= high - fine_caps; --cap)
        caps.push_back(cap);
    for (SQInteger cap = high - fine_caps; cap > 0; cap -= high / coarse_caps)
        caps.push_back(cap);
    for (SQInteger cap : caps) {
        const Outcome o = run_capped(source.constData(), cap);
        const std::string where = "cap " + std::to_string(cap) + ": ";
        QVERIFY2(o.problem.empty(), (where + o.problem).c_str());
        QVERIFY2(normal(o) || o.stopped, (where + "printed " + o.printed).c_str());
    }
}

QTEST_APPLESS_MAIN(TestSqMemoryCap)
#include "tst_sq_memory_cap.moc"
