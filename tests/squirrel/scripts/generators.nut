// Generators (yield/resume) and threads (newthread, call, suspend, wakeup).
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}
function show(v) { return v == null ? "null" : "" + v; }

// generators
function gen(n) {
	for (local i = 0; i < n; i++) yield i * 10;
	return "finished";
}
local g = gen(2);
p("status before", g.getstatus());
p("first resume", resume g);
p("status between", g.getstatus());
p("second resume", resume g);
p("return value", resume g);
p("status after", g.getstatus());
err("resume dead", function() { resume g; });
function bare() { yield; }
local bg = bare();
p("bare yield", show(resume bg));
function fibgen() {
	local a = 0, b = 1;
	while (true) { yield a; local t = a + b; a = b; b = t; }
}
local fg = fibgen();
local out = "";
for (local i = 0; i < 10; i++) out += (resume fg) + " ";
p("endless generator", out);
function selfstatus() { yield ::running.getstatus(); }
::running <- selfstatus();
p("status while running", resume ::running);
function resumeself() { yield resume ::me; }
::me <- resumeself();
err("resume running", function() { resume ::me; });
local twice = gen(3);
out = "";
foreach (v in twice) out += v + " ";
p("foreach", out);
p("foreach leaves it dead", twice.getstatus());
function args2(a, b = "dflt") { yield a; yield b; }
local ag = args2(1);
p("generator params", (resume ag) + " " + (resume ag));

// threads
function worker(start) {
	local got = suspend("first " + start);
	got = suspend("second " + got);
	return "end " + got;
}
local th = newthread(worker);
p("thread status idle", th.getstatus());
p("call", th.call(1));
p("thread status suspended", th.getstatus());
p("wakeup", th.wakeup("A"));
p("wakeup again", th.wakeup("B"));
p("thread status done", th.getstatus());
err("wakeup idle", function() { th.wakeup(1); });
function quick(x) { return x * 2; }
local qt = newthread(quick);
p("thread without suspend", qt.call(21));
p("thread reusable", qt.call(5));
function inner() { return ::tt.getstatus(); }
::tt <- newthread(inner);
p("status inside", ::tt.call());
function counting() { local n = 0; while (true) { n += suspend(n); } }
local ct = newthread(counting);
ct.call();
out = "";
for (local i = 1; i <= 4; i++) out += ct.wakeup(i) + " ";
p("wakeup values", out);

// errors and traps inside generators
function failing() { yield 1; throw "gen error"; }
local fgen = failing();
p("before failure", resume fgen);
err("error propagates to resumer", function() { resume fgen; });
p("dead after error", fgen.getstatus());
function trapping() {
	try { yield "in try"; throw "x"; }
	catch (e) { yield "caught " + e; }
	yield "after";
}
local tg = trapping();
out = "";
foreach (v in tg) out += v + "; ";
p("try across yield", out);
// the traps come back in their order: a throw right after the resume lands in the inner try
function twotraps() {
	try {
		try { yield "in both"; throw "x"; }
		catch (e) { yield "inner " + e; }
	} catch (e) { yield "outer " + e; }
}
local t2 = twotraps();
p("two trys across yield", (resume t2) + "; " + (resume t2));
// a generator method sees its instance
class Seq {
	n = 3;
	function items() { for (local i = 1; i <= n; i++) yield i * n; }
}
out = "";
foreach (v in Seq().items()) out += v + " ";
p("generator method", out);
// suspend from a nested call inside a thread
function helper(x) { return suspend(x * 2); }
function body() { local a = helper(1); local b = helper(a); return a + b; }
local nt = newthread(body);
p("nested suspend 1", nt.call());
p("nested suspend 2", nt.wakeup(10));
p("nested suspend result", nt.wakeup(20));

// outers: a generator shares the variables of its enclosing function, and
// closures made inside a generator share its locals across a yield
function sharing() {
	local n = 10;
	local gf = function() { while (true) { yield n; n++; } };
	local g = gf();
	local a = resume g;
	n = 100;
	local b = resume g;
	return a + " " + b + " " + n;
}
p("generator shares enclosing locals", sharing());
function closing() {
	local gf = function() { local k = 1; yield @() k; k = 5; yield 0; };
	local g = gf();
	local c = resume g;
	local before = c();
	resume g;
	return before + " " + c();
}
p("yield keeps outers shared", closing());
local holder = {name = "holder", function gen() { yield this.name; }};
p("generator method this", resume holder.gen());
function innergen(n) { for (local i = 0; i < n; i++) yield i; }
function outergen() { foreach (x in innergen(3)) yield x * 2; }
out = "";
foreach (v in outergen()) out += v;
p("nested generators", out);
