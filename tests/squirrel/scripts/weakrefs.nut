// Weak references. Objects are reference counted: a referent dies with its
// last strong reference, cycles only on collectgarbage().
function p(label, v) { print(label + ": " + v + "\n"); }
// Runs f in a frame of its own, so that no register of the caller keeps what f made.
function run(f) { local r = f(); return r; }

local keep = {v = 2};
local w = keep.weakref();
p("typeof", typeof w);
p("ref while alive", w.ref().v);
p("ref is the object", w.ref() == keep);
local w1 = run(function() { local t = {v = 1}; local r = t.weakref(); return r; });
p("referent freed with its last reference", w1.ref() == null);
p("weakref itself survives", typeof w1);
p("integer weakref is the integer", (5).weakref() + " " + typeof (5).weakref());
p("bool weakref is the bool", typeof true.weakref());

// weak references stored in tables and arrays read as their referent
local holder = {};
holder.w <- keep.weakref();
p("slot reads referent", typeof holder.w);
p("slot member", holder.w.v);
local h = run(function() {
	local t = {name = "x"};
	local hh = {slot = null};
	hh.slot = t.weakref();
	local a = [t.weakref()];
	hh.arr <- a;
	p("inside, slot reads referent", hh.slot.name + " " + typeof a[0]);
	return hh;
});
p("slot reads null after free", h.slot == null);
p("element reads null after free", h.arr[0] == null);

// instances
class K { id = 7; }
local k = K();
local kw = k.weakref();
p("instance weakref", kw.ref().id);

// cycles need the collector
local wc = run(function() { local c = {}; c.self <- c; local r = c.weakref(); return r; });
p("cycle survives reference counting", run(@() wc.ref() != null));
p("collectgarbage returns a count", typeof collectgarbage());
p("cycle collected", run(@() wc.ref() == null));
