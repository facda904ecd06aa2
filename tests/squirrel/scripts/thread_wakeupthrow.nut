// thread.wakeupthrow(obj, [propagate]): wakes a suspended thread by throwing obj at its suspend().
function p(label, v) { print(label + ": " + v + "\n"); }
function show(v) { return v == null ? "null" : typeof v == "table" ? "table " + v.tag : "" + v; }
function attempt(label, f) {
	try { p(label, show(f())); }
	catch (e) { p(label, "error " + show(e)); }
}
// an error the thread does not catch reaches its error handler, inherited from the main thread
seterrorhandler(function(e) { print("handler: " + show(e) + "\n"); });

local th = newthread(function() { try { suspend(1); } catch (e) { print("caught " + e + "\n"); } return 2; });
th.call(); print(th.wakeupthrow("x") + "\n");

local cases = [
	// [label, thread body, arguments of wakeupthrow]
	["caught, then returns", function() {
		try { suspend("s"); } catch (e) { return "returned after " + show(e); }
		return "not reached";
	}, ["boom"]],
	["caught, then suspends again", function() {
		local r;
		try { suspend("s"); } catch (e) { r = suspend("suspended after " + show(e)); }
		return "woken with " + r;
	}, ["boom"]],
	["caught in an outer function", function() {
		local inner = function() { suspend("deep"); return "not reached"; };
		try { inner(); } catch (e) { return "outer caught " + show(e); }
	}, ["boom"]],
	["a table thrown", function() {
		try { suspend("s"); } catch (e) { return "caught " + show(e); }
	}, [{tag = "T"}]],
	["not caught, propagated", function() { suspend("s"); return "not reached"; }, ["boom"]],
	["not caught, propagate true", function() { suspend("s"); return "not reached"; }, ["boom", true]],
	["not caught, propagate false", function() { suspend("s"); return "not reached"; }, ["boom", false]],
	["caught with propagate false", function() {
		try { suspend("s"); } catch (e) { return "caught " + show(e); }
	}, ["boom", false]],
];
foreach (c in cases) {
	local t = newthread(c[1]);
	t.call();
	local args = [t];
	args.extend(c[2]);
	attempt(c[0], @() t.wakeupthrow.acall(args));
	p(c[0] + ", status", t.getstatus());
	if (t.getstatus() == "suspended") p(c[0] + ", woken", show(t.wakeup("w")));
}

// a thread that is not suspended
local idle = newthread(function() { return 1; });
attempt("idle thread", @() idle.wakeupthrow("x"));
idle.call();
attempt("finished thread", @() idle.wakeupthrow("x"));
::selfref <- newthread(function() { return ::selfref.wakeupthrow("x"); });
attempt("running thread", @() ::selfref.call());
// an uncaught throw leaves the thread idle, ready to be called again
local again = newthread(function(n) { suspend(n); return n * 10; });
again.call(1);
attempt("uncaught leaves it idle", @() again.wakeupthrow("gone"));
p("called again", again.call(2));
p("woken normally", again.wakeup());
