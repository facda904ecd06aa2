// The debug hook's returns of a frame that tail calls reused: one for each call the frame stood
// for, named after the function that ran last in it, also when an error leaves the frame.
log <- [];
function trace(label, run) {
	log.clear();
	setdebughook(function(t, src, line, fn) { log.push(t.tochar() + ":" + (fn == null ? "-" : fn)); });
	run();
	setdebughook(null);
	local s = "";
	foreach (i, e in log) s += (i ? " " : "") + e;
	print(label + ": " + s + "\n");
}
function a(n) { if (n == 0) return 0; return a(n - 1); }
function x() { return y(); }
function y() { return 1; }
function b(n) { if (n == 0) throw "end"; return b(n - 1); }
local calls = 0, returns = 0;
setdebughook(function(t, src, line, fn) { if (fn == "a") { if (t == 'c') calls++; else if (t == 'r') returns++; } });
a(5);
setdebughook(null);
print("a(5): " + calls + " calls, " + returns + " returns\n");
trace("recursion", function() { a(2); });
trace("into another function", function() { x(); });
trace("left by an error", function() { try { b(2); } catch (e) {} });
