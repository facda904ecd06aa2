// A generator resumed inside a thread may suspend that thread: resume is no native call.
function p(label, v) { print(label + ": " + v + "\n"); }
function show(v) { return v == null ? "null" : "" + v; }
function attempt(label, f) {
	try { p(label, show(f())); }
	catch (e) { p(label, "error " + e); }
}
// an error a thread does not catch reaches its error handler, inherited from the main thread
seterrorhandler(function(e) { print("handler: " + e + "\n"); });

local th = newthread(function() { local g = (function() { yield 1; suspend("from gen"); yield 2; })();
local a = resume g; local b = resume g; return a + b; }); print(th.call() + "\n"); print(th.wakeup() + "\n");

// wakeup values reach the suspend inside the generator
function echo() { for (local i = 0; i < 2; i++) yield suspend("ask " + i); }
local t1 = newthread(function() { local g = echo(); local r = (resume g) + (resume g); return r; });
p("first suspend", t1.call());
p("second suspend", t1.wakeup("A"));
p("result", t1.wakeup("B"));
p("thread after", t1.getstatus());

// resumed from a nested call of the thread; the generator is seen running while suspended
::shared <- (function() { local n = 0; while (true) { n++; if (n < 3) suspend("in gen " + n); yield n; } })();
function pull() { return resume ::shared; }
local t2 = newthread(function() { local a = pull(); local b = pull(); return a * 10 + b; });
p("nested 1", t2.call());
p("generator while suspended", ::shared.getstatus());
attempt("resumed from outside meanwhile", @() resume ::shared);
p("nested 2", t2.wakeup());
p("nested result", t2.wakeup());
p("generator after", ::shared.getstatus());
p("resumed later by the main thread", (function() { local r = resume ::shared; return r; })());
p("after that", ::shared.getstatus());

// errors after the suspend: caught in the generator, or outside it (it dies)
function risky() { try { suspend("risky"); } catch (e) { yield "gen caught " + e; } yield "end"; }
local t3 = newthread(function() { local g = risky(); return resume g; });
t3.call();
p("thrown at the suspend, caught in the generator", t3.wakeupthrow("T"));
local dying = (function() { suspend("dying"); yield "not reached"; })();
local t4 = newthread(function() {
	try { resume dying; } catch (e) { return "thread caught " + e; }
});
t4.call();
p("thrown at the suspend, caught in the thread", t4.wakeupthrow("U"));
p("that generator", dying.getstatus());
local t5 = newthread(function() { local g = (function() { suspend(1); throw "late"; })(); resume g; });
t5.call();
attempt("an error after the wakeup reaches the waker", @() t5.wakeup());
p("that thread", t5.getstatus());

// a real native call or metamethod in between still stops the suspend
local t6 = newthread(function() {
	local g = (function() { yield [1].map(@(x) suspend(x)); })();
	try { return resume g; } catch (e) { return "thread caught " + e; }
});
attempt("through a native call", @() t6.call());
local t7 = newthread(function() {
	local o = {}.setdelegate({ _get = function(k) { return ::suspend(k); } });
	local g = (function() { yield o.missing; })();
	try { return resume g; } catch (e) { return "thread caught " + e; }
});
attempt("through a metamethod", @() t7.call());

// a thread dropped while suspended inside a generator leaves nothing behind
local t8 = newthread(function() { local g = (function() { local big = array(100, "x"); suspend(0); yield big; })(); resume g; });
t8.call();
t8 = null;
collectgarbage();
p("dropped", "ok");
