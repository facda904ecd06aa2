// Two VMs on two threads at once: each runs its own scripts, sees its own globals and prints only to its
// own print function.

#include "vm_fixture.h"

#include <QtTest>

#include <string>
#include <thread>

class TestSqThreads : public QObject {
    Q_OBJECT

private slots:
    void two_vms_do_not_meet();
};

namespace {

// Exercises strings, tables, arrays, closures, classes, generators and the collector; prints one line
// tagged with the VM's own name per round and returns a checksum.
const char workload[] =
    "class Counter { n = 0; function bump(k) { n += k; return this; } }\n"
    "function gen(m) { for (local i = 0; i < m; i++) yield i; }\n"
    "local total = 0;\n"
    "for (local round = 0; round < 20; round++) {\n"
    "  local t = {};\n"
    "  local parts = [];\n"
    "  for (local i = 0; i < 200; i++) { t[\"k\" + i] <- i * tag.len(); parts.append(i.tostring()); }\n"
    "  local c = Counter();\n"
    "  foreach (k, v in t) c.bump(v);\n"
    "  foreach (x in gen(10)) total += x;\n"
    "  local joined = \"\";\n"
    "  foreach (p in parts) joined += p;\n"
    "  total += c.n + joined.len();\n"
    "  ::shared_name <- tag;\n"
    "  collectgarbage();\n"
    "  print(tag + \" \" + round + \" \" + ::shared_name + \"\\n\");\n"
    "}\n"
    "return total;\n";

struct Outcome {
    SQInteger total = -1;
    std::string printed;
    std::string errored;
};

void run_workload(const std::string &tag, Outcome *out)
{
    ScriptVm vm;
    sq_pushroottable(vm.v);
    sq_pushstring(vm.v, "tag", -1);
    sq_pushstring(vm.v, tag.c_str(), -1);
    sq_newslot(vm.v, -3, SQFalse);
    sq_pop(vm.v, 1);
    for (int rerun = 0; rerun < 3; ++rerun)
        out->total = vm.run_integer(workload);
    out->printed = vm.capture.printed();
    out->errored = vm.capture.errored();
}

std::string expected_output(const std::string &tag)
{
    std::string text;
    for (int rerun = 0; rerun < 3; ++rerun)
        for (int round = 0; round < 20; ++round)
            text += tag + " " + std::to_string(round) + " " + tag + "\n";
    return text;
}

// What the workload returns for a tag of the given length.
SQInteger expected_total(SQInteger tag_len)
{
    SQInteger joined = 0;
    for (int i = 0; i < 200; ++i)
        joined += SQInteger(std::to_string(i).size());
    SQInteger per_round = 199 * 200 / 2 * tag_len + 45 + joined;
    return 20 * per_round;
}

} // namespace

void TestSqThreads::two_vms_do_not_meet()
{
    Outcome a;
    Outcome b;
    std::thread ta(run_workload, std::string("alpha"), &a);
    std::thread tb(run_workload, std::string("be"), &b);
    ta.join();
    tb.join();

    QCOMPARE(a.errored, std::string());
    QCOMPARE(b.errored, std::string());
    QCOMPARE(a.total, expected_total(5));
    QCOMPARE(b.total, expected_total(2));
    QCOMPARE(a.printed, expected_output("alpha"));
    QCOMPARE(b.printed, expected_output("be"));
}

QTEST_APPLESS_MAIN(TestSqThreads)
#include "tst_sq_threads.moc"
