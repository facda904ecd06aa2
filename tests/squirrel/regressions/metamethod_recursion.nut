// Runaway recursion through metamethods, calls of instances and generator resumes: each level
// nests the interpreter on the C stack, and each must end in "stack overflow" at the nesting
// bound, never in a crash of the host. The second run of each shows the engine unharmed.
function overflow(label, f) {
	for (local run = 1; run <= 2; run++) {
		try { f(); print(label + ": no error\n"); }
		catch (e) { print(label + " " + run + ": " + e + "\n"); }
	}
}

class Add { function _add(o) { return this + o; } }
overflow("_add", @() Add() + 1);

local chase = {_get = function(k) { return this[k + "x"]; }};
overflow("_get through a delegate", @() {}.setdelegate(chase).start);

class Set { function _set(k, v) { this[k + "x"] = v; } }
overflow("_set", function() { Set().start = 1; });

class Compare { function _cmp(o) { return this <=> o; } }
overflow("_cmp", @() Compare() < Compare());

class Text { function _tostring() { return "" + this; } }
overflow("_tostring", @() "" + Text());

class Callable { function _call(...) { return this(); } }
overflow("_call", @() Callable()());

function deeper(n) {
	local g = (function() { yield deeper(n + 1); })();
	return resume g;
}
overflow("generator resumes", @() deeper(0));

function sorting(n) { [2, 1].sort(@(a, b) sorting(n + 1)); }
overflow("sort comparator", @() sorting(0));

// A long delegate chain whose end looks along the chain again from a new thread: the delegate
// levels of all threads share one bound, as they share one C stack, so the second walk already
// meets it (each thread counting its own would nest a hundred walks). A thread reports its own
// uncaught errors: no handler, so standard error stays quiet.
seterrorhandler(null);
local bottom = {};
local chain = bottom;
for (local i = 0; i < 900; i++) chain = {}.setdelegate(chain);
local walks = 0;
bottom.setdelegate({_get = function(k) { walks++; return ::newthread(@() chain.start).call(); }});
overflow("_get along delegate chains in nested threads", @() chain.start);
print("walks begun from threads: " + walks + "\n");

// a metamethod deep in the bound but below it still works
class Count { n = 0; constructor(k) { n = k; } function _add(o) { return n == 0 ? o : Count(n - 1) + (o + 1); } }
print("depth 150: " + (Count(150) + 0) + "\n");
