// A generator iterated by foreach may suspend the thread, as one resumed by `resume` may; the loop
// ends when the generator returns instead of yielding.
function p(label, v) { print(label + ": " + v + "\n"); }
function show(v) { return v == null ? "null" : "" + v; }
// runs one step of a case; an error it raises is its result, so the cases after it still run
function step(f) {
	try { return show(f()); }
	catch (e) { return "error " + e; }
}
function attempt(label, f) { p(label, step(f)); }
// an error a thread does not catch reaches its error handler, inherited from the main thread
seterrorhandler(function(e) { print("handler: " + e + "\n"); });

local th = newthread(function() { local g = (function() { yield 1; suspend("s"); yield 2; })(); local s = 0; foreach (v in g) s += v; return s; });
try { print(th.call() + "\n"); print(th.wakeup() + "\n"); } catch (e) { print("error " + e + "\n"); }

// the loop in a function the thread calls, the suspend in a function the generator calls
function ask(q) { return suspend(q); }
function asking() { yield ask("q1"); yield ask("q2"); }
function join(g) { local s = ""; foreach (k, v in g) s += k + "=" + v + " "; return s; }
local t1 = newthread(@() join(asking()));
attempt("nested: first suspend", @() t1.call());
attempt("nested: second suspend", @() t1.wakeup("A"));
attempt("nested: result", @() t1.wakeup("B"));
p("nested: thread after", t1.getstatus());

// the generator while the thread is suspended in it, and between the steps of the loop
::watched <- (function() { suspend("in gen"); yield 1; })();
local t2 = newthread(function() { local st = []; foreach (v in ::watched) st.push(::watched.getstatus()); return st[0]; });
step(@() t2.call());
p("generator while suspended", ::watched.getstatus());
attempt("resumed from outside meanwhile", @() resume ::watched);
attempt("generator in the body", @() t2.wakeup());
p("generator after the loop", ::watched.getstatus());

// wakeupthrow at a suspend inside the generator: caught there, or it kills the generator and
// reaches the loop's frame
function guarded() { try { suspend("guarded"); } catch (e) { yield "gen caught " + e; } yield "next"; }
local t3 = newthread(function() { local s = ""; foreach (v in guarded()) s += v + ";"; return s; });
step(@() t3.call());
attempt("thrown, caught in the generator", @() t3.wakeupthrow("T"));
::unguarded <- (function() { yield "one"; suspend("unguarded"); yield "two"; })();
local t4 = newthread(function() {
	local s = "";
	try { foreach (v in ::unguarded) s += v + ";"; } catch (e) { return s + "loop caught " + e; }
	return s + "not reached";
});
step(@() t4.call());
attempt("thrown, caught around the loop", @() t4.wakeupthrow("U"));
p("that generator", ::unguarded.getstatus());
local t5 = newthread(function() { foreach (v in (function() { suspend(0); yield 1; })()) {} });
step(@() t5.call());
attempt("thrown, not caught in the thread", @() t5.wakeupthrow("V"));
attempt("not caught, propagate false", function() {
	local t = newthread(function() { foreach (v in (function() { suspend(0); yield 1; })()) {} });
	t.call();
	return show(t.wakeupthrow("W", false)) + " " + t.getstatus();
});

// break and continue in a loop whose generator suspends
function counter() { for (local i = 1; i <= 5; i++) { suspend("c" + i); yield i; } }
local t6 = newthread(function() {
	local s = "";
	local g = counter();
	foreach (v in g) { if (v % 2) continue; s += v; if (v == 4) break; }
	return s + " then " + (resume g);
});
local r6 = step(@() t6.call());
while (t6.getstatus() == "suspended") r6 = step(@() t6.wakeup());
p("break and continue", r6);

// a generator that returns a value: the loop ends, the body never sees it
function returning() { yield 1; suspend("r"); return 99; }
local t7 = newthread(function() { local s = []; foreach (v in returning()) s.push(v); return s.len() + " " + s[0]; });
step(@() t7.call());
attempt("generator returns a value", @() t7.wakeup());
p("returned at once", (function() { local n = 0; foreach (v in (function() { return 7; yield 0; })()) n++; return n; })());

// a generator that throws on its first resume, and one that throws after a suspend
attempt("throws at once", function() { foreach (v in (function() { throw "first"; yield 1; })()) p("body", v); return "no"; });
local t8 = newthread(function() { foreach (k, v in (function() { suspend(0); throw "late"; yield 1; })()) {} });
step(@() t8.call());
attempt("throws after the wakeup", @() t8.wakeup());

// nested loops over generators, the inner one suspending
function letters() { yield "a"; yield "b"; }
function inner(tag) { foreach (x in letters()) { suspend(tag + x); yield tag + x; } }
local t9 = newthread(function() {
	local s = "";
	foreach (o in (function() { yield 1; yield 2; })()) foreach (v in inner(o)) s += v + " ";
	return s;
});
local steps = [step(@() t9.call())];
local r9 = null;
while (t9.getstatus() == "suspended") {
	r9 = step(@() t9.wakeup());
	if (t9.getstatus() == "suspended") steps.push(r9);
}
p("nested loops: suspends", steps.reduce(@(a, b) a + " " + b));
p("nested loops: result", show(r9));

// a dead generator: no iteration; a running one cannot be iterated
p("dead generator", (function() {
	local g = (function() { yield 1; })();
	resume g; resume g;
	local n = 0; foreach (v in g) n++;
	return n + " " + g.getstatus();
})());
::self <- null;
::self = (function() { foreach (v in ::self) yield v; yield "x"; })();
attempt("running generator", @() resume ::self);

// the generator's last reference dropped while the loop runs: the loop's register holds it
::held <- (function() { yield 1; suspend("held"); yield 2; })();
local t10 = newthread(function() { local s = 0; foreach (v in ::held) { ::held = null; collectgarbage(); s += v; } return s; });
step(@() t10.call());
collectgarbage();
attempt("dropped by the body", @() t10.wakeup());
::itself <- (function() { yield 1; ::itself = null; collectgarbage(); yield 2; })();
p("dropped by itself", (function() { local s = 0; foreach (v in ::itself) s += v; return s; })());

// a collection while the thread waits inside the generator and in the body
function big() { local a = array(100, "x"); suspend(a.len()); yield a; yield a.len(); }
local t11 = newthread(function() { local n = 0; foreach (v in big()) { collectgarbage(); n++; } return n; });
step(@() t11.call());
collectgarbage();
attempt("collection", @() t11.wakeup());
local t12 = newthread(function() { foreach (v in big()) {} });
step(@() t12.call());
t12 = null;
collectgarbage();
p("thread dropped while suspended", "ok");

// a native call in between still stops the suspend
local t13 = newthread(function() {
	try { return [1].map(function(x) { foreach (v in (function() { suspend(x); yield 1; })()) {} }); }
	catch (e) { return "thread caught " + e; }
});
attempt("through array.map", @() t13.call());
