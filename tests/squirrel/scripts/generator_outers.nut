// A closure made inside a generator shares the generator's locals, across yields and after its end.
function p(label, v) { print(label + ": " + v + "\n"); }

local h = (function() { local x = 1; local f = @() x; yield f; x = 2; yield f; })();
local c = resume h; local a = c(); resume h; print(a + " " + c() + "\n");
local k = (function() { local x = 1; yield function() { x++; return x; }; yield x; })();
local inc = resume k; inc(); inc(); print((resume k) + "\n");

// the generator ends by returning or throwing: the closure keeps the last value
local ret = (function() { local x = 1; yield @() x; x = 7; return x; })();
local rc = resume ret;
resume ret;
p("after the generator returned", rc() + " " + ret.getstatus());
local thr = (function() { local x = 1; yield @() x; x = 8; throw "end"; })();
local tc = resume thr;
try { resume thr; } catch (e) {}
p("after the generator threw", tc() + " " + thr.getstatus());
p("and the closure still writes it", (function() {
	local g = (function() { local x = 1; yield [@() x, function(v) { x = v; }]; x++; })();
	local fs = resume g;
	resume g;
	fs[1](40);
	return fs[0]();
})());

// two closures share one local; the generator sees what they wrote
local two = (function() {
	local x = 0;
	yield [@() x, function(v) { x = v; }];
	yield "generator sees " + x;
	x = 100;
	yield "getter sees";
})();
local acc = resume two;
acc[1](5);
p("getter after setter", acc[0]());
p("while suspended", resume two);
p(resume two, acc[0]());

// a closure over a parameter of the generator, and over one of its default values
function counter(start, step = 10) { yield @() start; start += step; yield start; }
local cg = counter(1);
local getstart = resume cg;
p("parameter at first", getstart());
p("parameter advanced", (resume cg) + " " + getstart());

// a closure within a closure reaches the generator's local through its parent
local nest = (function() { local n = "a"; yield @() @() n; n = "b"; yield 0; })();
local outerf = resume nest;
local innerf = outerf();
resume nest;
p("closure within a closure", innerf() + " " + outerf()());

// a fresh variable per loop round, closed at the end of each round, across yields
local rounds = (function() {
	local fs = [];
	for (local i = 0; i < 3; i++) { local j = i * 2; fs.push(@() j); yield fs; j++; }
})();
local got;
foreach (fs in rounds) got = fs;
p("one variable per round", got[0]() + " " + got[1]() + " " + got[2]());

// resumed at different stack depths and from another thread
local roam = (function() { local x = 0; local f = @() x; while (true) { x++; yield f; } })();
function resume_at(depth) { if (depth == 0) return resume roam; return resume_at(depth - 1); }
local rf = resume_at(0);
resume_at(5);
p("resumed deeper", rf());
newthread(function() { resume roam; }).call();
p("resumed by a thread", rf());
resume_at(2);
p("and back", rf());

// the generator dropped while suspended: the closure keeps the value and can still change it
local dropped = (function() { local x = "kept"; yield function(v = null) { if (v != null) x = v; return x; }; })();
local dc = resume dropped;
dropped = null;
p("generator dropped", dc() + " " + dc("changed") + " " + dc());

// collections: a closure keeps a generator's local, which holds the generator, alive
local cyc = (function() { local box = {n = 1}; yield @() box; box.n++; yield box.n; })();
local boxf = resume cyc;
boxf().gen <- cyc;
cyc = null;
collectgarbage();
p("kept through a collection", boxf().n + " " + boxf().gen.getstatus() + " " + (resume boxf().gen));
boxf().gen = null;
collectgarbage();
p("box after the generator was collected", boxf().n);
local loose = (function() { local me = null; yield function(g) { me = g; }; yield me; })();
(resume loose)(loose);
p("generator in a cycle with its closure", typeof (resume loose));
loose = null;
p("collected", collectgarbage() > 0);
