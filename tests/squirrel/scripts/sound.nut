// Where the reference engine traps or misbehaves, this one raises a clean error.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}
// For errors whose wording is this engine's own: only that one is raised.
function fails(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error (" + typeof e + ")\n"); }
}
function rep(s, n) {
	local r = "";
	while (n > 0) { if (n & 1) r += s; s += s; n = n >> 1; }
	return r;
}

// integer division and modulo by zero, in every form
local zero = 0;
local t = {n = 5};
local arr = [4];
err("div local", function() { local a = 1; return a / zero; });
err("mod local", function() { local a = 1; return a % zero; });
err("div constant", @() 1 / 0);
err("mod constant", @() 1 % 0);
err("div slot", function() { return t.n / zero; });
err("mod element", function() { return arr[0] % zero; });
err("div compound local", function() { local a = 5; a /= zero; });
err("mod compound local", function() { local a = 5; a %= zero; });
err("div compound slot", function() { t.n /= 0; });
err("mod compound slot", function() { t.n %= 0; });
err("div compound element", function() { arr[0] /= 0; });
err("mod compound element", function() { arr[0] %= zero; });
err("div compound outer", function() { zero /= zero; });
p("operands unchanged", t.n + " " + arr[0] + " " + zero);
p("float division by zero is not an error", 1.0 / zero);

// the most negative integer
local minint = -0x7FFFFFFFFFFFFFFF - 1;
p("min int", minint);
p("min int / -1", minint / -1);
p("min int % -1", minint % -1);
local m = minint;
m /= -1;
p("min int /= -1", m);

// shift counts are taken modulo 64
p("shl 64", 1 << 64);
p("shl 65", 1 << 65);
p("shl 63", 1 << 63);
p("shr 64", 256 >> 64);
p("shr 66", 256 >> 66);
p("ushr 65", -1 >>> 65);
p("ushr 128", -1 >>> 128);

// bad sizes and bad thread functions
fails("resize negative", function() { [1, 2].resize(-1); });
fails("array negative", function() { array(-1); });
fails("array too large", function() { array(0x7FFFFFFFFFFFFFFF); });
fails("resize too large", function() { [].resize(0x7FFFFFFFFFFFFF); });
fails("newthread native", function() { newthread(print); });

// runaway recursion
function down(n) { return down(n + 1) + 1; }
try { down(0); print("recursion: no error\n"); }
catch (e) { p("recursion raises stack overflow", e.find("stack overflow") != null); }
function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); }
p("recursion of depth 1000 is fine", depth(1000));
fails("recursion through a native", function() { local f; f = function(n) { return [n].map(f); }; f(0); });
class SelfGet { function _get(k) { return this[k]; } }
fails("recursion through _get", function() { return SelfGet().x; });
class SelfString { function _tostring() { return "" + this; } }
fails("recursion through _tostring", function() { return "" + SelfString(); });
p("still running", "yes");

// deeply nested source
p("nesting of 50 compiles", compilestring("return " + rep("(", 50) + "1" + rep(")", 50) + ";")());
fails("deep parentheses", function() { compilestring("return " + rep("(", 100000) + "1" + rep(")", 100000) + ";"); });
fails("deep arrays", function() { compilestring("return " + rep("[", 100000) + rep("]", 100000) + ";"); });
fails("deep blocks", function() { compilestring(rep("{", 100000) + rep("}", 100000)); });
fails("deep unary", function() { compilestring("return " + rep("~", 100000) + "1;"); });
fails("deep tables", function() { compilestring("return " + rep("{a=", 100000) + "1" + rep("}", 100000) + ";"); });
fails("deep functions", function() { compilestring(rep("function f() {", 100000) + rep("}", 100000)); });
p("long flat expression compiles", compilestring("return 0" + rep("+1", 20000) + ";")());
p("done", "yes");
