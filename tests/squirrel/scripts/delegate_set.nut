// Assignment to a missing slot of a table looks along the whole delegate chain, as a read does:
// first for a delegate that holds the slot, then for a _set, the deepest delegate's first.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}
function chain(bottom, levels) {
	local t = bottom;
	for (local i = 0; i < levels; i++) t = {}.setdelegate(t);
	return t;
}

local S = { _set = function(k, v) { print("set " + k + "\n"); } };
local t = {}.setdelegate({}.setdelegate(S));
t.a = 1;
print(t.len() + "\n");

local log = [];
local logger = { _set = function(k, v) { log.append(k + "=" + v); } };
local deep = chain(logger, 5);
deep.b = 2;
deep.c = 3;
p("_set five levels down", log.reduce(@(a, b) a + " " + b));
p("no slot made", deep.len() + " " + ("b" in deep));

local holder = {h = 0};
local held = chain({}.setdelegate(holder), 3);
held.h = 7;
p("slot held deep in the chain", holder.h + " " + held.rawin("h"));

local shadow = {s = 0, _set = function(k, v) { log.append("not me"); }};
local over = chain(shadow, 2);
log.clear();
over.s = 8;
p("a held slot before a _set", shadow.s + " " + log.len());

// the _set nearest the end of the chain is asked first, and it sees the delegate above it as this
local top_set = { _set = function(k, v) { log.append("top " + k); } };
local low_set = { _set = function(k, v) { log.append("low " + k + " in " + this.name); } };
local mid = {name = "mid"}.setdelegate(low_set);
top_set.setdelegate(mid);
local two = {}.setdelegate(top_set);
log.clear();
two.x = 1;
p("deepest _set first", log.reduce(@(a, b) a + ", " + b));

// throw null in a _set passes the assignment on to the next _set up the chain
local refusing = { _set = function(k, v) { log.append("refused " + k); throw null; } };
local accepting = { _set = function(k, v) { log.append("accepted " + k); } };
accepting.setdelegate({}.setdelegate(refusing));
local layered = {}.setdelegate({}.setdelegate(accepting));
log.clear();
layered.y = 1;
p("throw null goes up", log.reduce(@(a, b) a + ", " + b));

local none = {}.setdelegate({}.setdelegate(refusing));
err("every _set refuses", function() { none.z = 1; });
err("no _set in the chain", function() { chain({}, 4).z = 1; });
// an error raised by a _set deep in the chain is passed on, as one raised by a _get is
err("a _set that raises", function() { chain({ _set = function(k, v) { throw "bad " + k; } }, 3).w = 1; });
