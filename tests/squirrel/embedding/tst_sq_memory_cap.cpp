// The memory cap may stop a script at any allocation. Each script here runs once without a cap, then
// under a sweep of caps: every cap just below the smallest one it runs clean at, and caps spread down
// to where the compiler itself is stopped. Every run must end with the output of the run without a cap
// or with "out of memory" (caught by the script or reported), raise no other error and leave the VM
// idle with its stack as before; a row's check then reads what the stop left: what the script dropped
// is freed (weak references read null), the innermost catch took the stop, locals read back. Under
// the sanitizers a broken unwind or close fails the whole test.
//
// A row that must be stopped at one allocation makes it the last one before its peak, above what the
// compiler needs (a filler array), since the caps just below the clean one stop the run there; its
// catches print the stop, so that a caught stop never passes for a clean run in that search.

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

// A row's check, the body of a function that returns "ok" or what it found wrong. It is made before
// the cap is set and takes no varargs, so its call allocates nothing: it runs on whatever state a stop
// left. The host holds it off the stack, which the run must leave as it was.
class Check {
public:
    Check(ScriptVm &vm, const QByteArray &body) : _vm(vm)
    {
        sq_resetobject(&_function);
        if (body.isEmpty())
            return;
        const QByteArray source = "return function() {" + body + "};";
        if (SQ_FAILED(vm.run(source.constData(), SQFalse))) {
            _error = "the check does not compile: " + vm.last_error();
            return;
        }
        sq_getstackobj(vm.v, -1, &_function);
        sq_addref(vm.v, &_function);
        sq_pop(vm.v, 1);
    }
    ~Check() { sq_release(_vm.v, &_function); }
    Check(const Check &) = delete;
    Check &operator=(const Check &) = delete;

    std::string verdict()
    {
        if (sq_isnull(_function))
            return _error.empty() ? "ok" : _error;
        sq_pushobject(_vm.v, _function);
        sq_pushroottable(_vm.v);
        if (SQ_FAILED(sq_call(_vm.v, 1, SQTrue, SQFalse))) {
            sq_pop(_vm.v, 1);
            return "the check failed: " + _vm.last_error();
        }
        std::string text = _vm.top_string();
        sq_pop(_vm.v, 2);
        return text;
    }

private:
    ScriptVm &_vm;
    HSQOBJECT _function;
    std::string _error;
};

// What is wrong with the VM after the run, or nothing.
std::string state_problem(ScriptVm &vm, SQInteger top, SQRESULT r, Check &check)
{
    if (sq_gettop(vm.v) != top)
        return "stack top " + std::to_string(sq_gettop(vm.v)) + ", was " + std::to_string(top);
    if (sq_getvmstate(vm.v) != SQ_VMSTATE_IDLE)
        return "the VM is not idle";
    if (SQ_FAILED(r) && vm.last_error() != "out of memory")
        return "stopped by \"" + vm.last_error() + "\"";
    const std::string verdict = check.verdict();
    return verdict == "ok" ? std::string() : verdict;
}

Outcome run_capped(const QByteArray &source, const QByteArray &check_source, SQInteger cap)
{
    ScriptVm vm;
    Check check(vm, check_source);
    if (cap >= 0)
        sq_setmemorylimit(vm.v, cap);
    const SQInteger top = sq_gettop(vm.v);
    SQRESULT r = vm.run(source.constData());
    Outcome o;
    if (SQ_SUCCEEDED(r))
        sq_pop(vm.v, 1);
    o.printed = vm.capture.printed();
    std::string reported = vm.capture.errored() + (SQ_FAILED(r) ? vm.last_error() : std::string());
    o.clean = SQ_SUCCEEDED(r) && reported.empty();
    o.stopped = (reported + o.printed).find("out of memory") != std::string::npos;
    o.problem = state_problem(vm, top, r, check);
    return o;
}

// A script and the check of what a stop left (none when empty).
void add_row(const char *name, const QByteArray &source, const QByteArray &check = QByteArray())
{
    QTest::newRow(name) << source << check;
}

}  // namespace

void TestSqMemoryCap::every_cap_stops_cleanly_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("check");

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
    add_row("generator stepped by resume", generator + R"(
        local g = gen(); local r;
        resume g;
        local filler = array(300);
        try { r = resume g; } catch (e) { print("outer " + e + "\n"); }
        try { r = resume g; } catch (e) { print("outer2 " + e + "\n"); }
        try { r = resume g; } catch (e) { print("outer3 " + e + "\n"); }
        print("end\n");
    )");
    add_row("generator stepped by foreach", generator + R"(
        for (local n = 0; n < 3; n++) {
          try { foreach (v in gen()) print(v + "\n"); } catch (e) { print("outer " + e + "\n"); }
        }
        print("end\n");
    )");
    add_row("generator stepped in a thread", generator + R"(
        local t = newthread(function() {
          local g = gen();
          for (local n = 0; n < 3; n++) suspend(resume g);
          return "done";
        });
        local r = t.call();
        while (t.getstatus() == "suspended") r = t.wakeup(r);
        print(r + "\n");
    )");
    add_row("instances of a base and a derived class", R"(
        class Node { prev = null; constructor(p) { prev = p; } }
        class Leaf extends Node { tag = 0; constructor(p) { base.constructor(p); tag = 1; } }
        local keep = null;
        for (local i = 0; i < 150; i++) keep = (i % 2) ? Node(keep) : Leaf(keep);
        print("done\n");
    )");
    add_row("classes", R"(
        class Base { a = 1; function f() { return a; } }
        local keep = [];
        for (local i = 0; i < 30; i++) {
          local c = class extends Base { b = i; function g() { return b; } };
          c.h <- @() i;
          keep.append(c());
        }
        print(keep.len() + "\n");
    )");
    add_row("closures and outers", R"(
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
    add_row("threads", R"(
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
    add_row("tables, arrays and strings growing", R"(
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
    add_row("a table growing on after a stop", R"(
        local t = {}, added = [], caught = null;
        for (local i = 0; i < 300; i++) try { t[i * 7] <- i; added.append(i); } catch (e) caught = e;
        foreach (i in added) if (!((i * 7) in t) || t[i * 7] != i) throw "lost " + i;
        print(caught == null ? "all\n" : caught + "\n");
    )");

    // A constructor the cap stops takes no reference with it: an instance's class, and the base of a
    // class stopped while it copies the base's members, are freed once the script drops them. (Weak
    // references, not a count of live objects: a closure or member table the cap stopped half way
    // stays unreferenced until the close, legitimately.)
    add_row("an instance stopped in its constructor", R"(
        local Wide = class {
          f0 = 0; f1 = 1; f2 = 2; f3 = 3; f4 = 4; f5 = 5; f6 = 6; f7 = 7;
          f8 = 8; f9 = 9; f10 = 10; f11 = 11; f12 = 12; f13 = 13; f14 = 14; f15 = 15;
          constructor(n) { f0 = n; }
        };
        ::watched <- Wide.weakref();  // a slot reads the class, or null once it is freed
        local keep = [];
        for (local i = 0; i < 40; i++) keep.append(Wide(i));
        print(keep.len() + "\n");
    )", R"(
        return !("watched" in getroottable()) || watched == null ? "ok" : "the class is alive";
    )");
    add_row("a class stopped while it copies its base", R"(
        local Base = class {
          a0 = 0; a1 = 1; a2 = 2; a3 = 3; a4 = 4; a5 = 5; a6 = 6; a7 = 7; a8 = 8; a9 = 9;
          function m0() { return a0; } function m1() { return a1; } function m2() { return a2; }
        };
        ::watched <- Base.weakref();
        local keep = array(30);
        for (local i = 0; i < 30; i++) keep[i] = class extends Base {};
        print("done\n");
    )", R"(
        return !("watched" in getroottable()) || watched == null ? "ok" : "the base class is alive";
    )");

    // clear() makes the new nodes before it lets the old ones go: a stopped clear leaves the table
    // as it was, and the inserts after it land in a table whose length counts its slots.
    add_row("a table cleared under the cap, then filled", R"(
        ::st <- { t = {}, n = 0 };
        local t = st.t;
        for (local i = 0; i < 48; i++) { t[i] <- i; st.n = i + 1; }
        try { t.clear(); st.n = 0; } catch (e) print(e);
        try { for (local i = 0; i < 8; i++) { t[st.n] <- st.n; st.n++; } } catch (e) print(e);
        print(t.len() + "\n");
    )", R"(
        if (!("st" in getroottable())) return "ok";
        local n = 0;
        foreach (k, v in st.t) { if (k != v) return "a slot holds another value"; n++; }
        if (n != st.t.len()) return "len() is not the number of slots";
        for (local i = 0; i < st.n; i++) if (!(i in st.t)) return "a slot was lost";
        return n <= st.n + 1 ? "ok" : "slots that were never added";
    )");
    // A generator's frame holds it while it runs; a yield, and an error that leaves the frame, give
    // that reference back, so a generator the script dropped is freed, stopped or not. (Read once the
    // run is over: a callee's locals may stay in its caller's registers until they are reused.)
    add_row("generators dropped after a resume and after an error", R"(
        ::watched <- array(60);
        function gen() { local x = 1; yield x; try { yield x + 1; } catch (e) {} }
        function bad() { yield 1; throw "raised"; }
        function resumed(i) { local g = gen(); watched[i] = g.weakref(); resume g; }
        function raised(i) { local g = bad(); watched[i] = g.weakref(); resume g; try { resume g; } catch (e) {} }
        // resumed inside its try from a new thread, whose room for traps must grow
        function moved(i) {
          local g = gen(); watched[i] = g.weakref();
          resume g; resume g;
          newthread(@(g) resume g).call(g);
        }
        local filler = array(400);
        for (local i = 0; i < 60; i += 3) {
          try { resumed(i); } catch (e) print(e);
          try { raised(i + 1); } catch (e) print(e);
          try { moved(i + 2); } catch (e) print(e);
        }
        print("done\n");
    )", R"(
        if (!("watched" in getroottable())) return "ok";
        foreach (w in watched) if (w != null) return "a dropped generator is alive";
        return "ok";
    )");

    // Each catch notes its depth, so a check sees which one took a stop (the innermost one also what
    // a local reads there), and shows the stop without allocating (a stop there would go to the next
    // catch out).
    const QByteArray noting_generator = R"(
        function gen() {
          local kept = "kept";
          yield 0;
          try { try { try { try { try { st.entered = true; yield 1; }
          catch (e) { st.caught = 5; st.kept = kept; print(e); } }
          catch (e) { st.caught = 4; print(e); } } catch (e) { st.caught = 3; print(e); } }
          catch (e) { st.caught = 2; print(e); } } catch (e) { st.caught = 1; print(e); }
          return "after";
        }
    )";
    // Suspended inside five trys, the generator is resumed from a new thread, whose room for traps
    // must grow: a resume the cap stops has moved nothing, so the thread's catch takes it, the
    // thread's locals read back and the generator is still suspended.
    add_row("a generator's traps moved onto a new thread", noting_generator + R"(
        ::st <- { entered = false, caught = null, kept = null, ready = false, reached = false, done = false,
                  a = null, b = null, r = null };
        ::g <- gen();
        local filler = array(400);
        resume g; resume g;
        st.ready = g.getstatus() == "suspended";
        local t = newthread(function() {
          local a = 1, b = "two", r = null;
          try { st.reached = true; r = resume g; } catch (e) { r = e; print(e); }
          st.a = a; st.b = b; st.r = r; st.done = true;
        });
        t.call();
        print("done\n");
    )", R"(
        if (!("st" in getroottable()) || !st.ready || !st.reached) return "ok";
        if (!st.done) return "the thread's catch did not take the stop";
        if (st.caught != null) return "a catch of the generator took the stop of its resume";
        if (st.a != 1 || st.b != "two") return "the thread's locals changed";
        if (st.r == "after") return "ok";
        if (st.r != "out of memory") return "the resume raised another error";
        return g.getstatus() == "suspended" ? "ok" : "a stopped resume left the generator not suspended";
    )");
    // A yield the cap stops has moved nothing: the generator's frame keeps its traps and its innermost
    // catch takes the stop. The caller has no try, so a miscounted trap would report the stop too.
    add_row("a yield stopped while it moves the traps", noting_generator + R"(
        ::st <- { entered = false, caught = null, kept = null, got = null, reported = false };
        seterrorhandler(function(e) { st.reported = true; });
        // the VM's room for traps grows first: at the yield only the generator's is allocated
        function nest(n) { if (n > 0) try { nest(n - 1); } catch (e) print(e); }
        nest(6);
        local g = gen(), filler = array(400);
        resume g;
        st.got = resume g;
        print("done\n");
    )", R"(
        if (!("st" in getroottable()) || !st.entered) return "ok";
        if (st.got != 1 && st.caught != 5) return "the generator's innermost catch did not take the stop";
        if (st.caught == 5 && st.kept != "kept") return "a local of the generator changed";
        return st.reported && st.got != null ? "a stop the generator caught was reported" : "ok";
    )");
}

void TestSqMemoryCap::every_cap_stops_cleanly()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, check);
    const Outcome reference = run_capped(source, check, -1);
    QVERIFY2(reference.clean, reference.printed.c_str());
    QVERIFY2(reference.problem.empty(), reference.problem.c_str());
    const auto normal = [&](const Outcome &o) { return o.clean && o.printed == reference.printed; };

    // The smallest cap the script runs as without a cap at, searched from far below it.
    SQInteger low = 0, high = SQInteger(64) << 20;
    while (high - low > 1) {
        SQInteger mid = (low + high) / 2;
        (normal(run_capped(source, check, mid)) ? high : low) = mid;
    }

    std::vector<SQInteger> caps;
    for (SQInteger cap = high - 1; cap > 0 && cap >= high - fine_caps; --cap)
        caps.push_back(cap);
    for (SQInteger cap = high - fine_caps; cap > 0; cap -= high / coarse_caps)
        caps.push_back(cap);
    for (SQInteger cap : caps) {
        const Outcome o = run_capped(source, check, cap);
        const std::string where = "cap " + std::to_string(cap) + ": ";
        QVERIFY2(o.problem.empty(), (where + o.problem).c_str());
        QVERIFY2(normal(o) || o.stopped, (where + "printed " + o.printed).c_str());
    }
}

QTEST_APPLESS_MAIN(TestSqMemoryCap)
#include "tst_sq_memory_cap.moc"
