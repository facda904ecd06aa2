// Statements and control flow.
function p(label, v) { print(label + ": " + v + "\n"); }

// if / else if / else, and a dangling else binding to the nearest if
function sign(n) {
	if (n < 0) return "neg";
	else if (n == 0) return "zero";
	else return "pos";
}
p("if chain", sign(-3) + " " + sign(0) + " " + sign(5));
function dangling(a, b) {
	local r = "none";
	if (a)
		if (b) r = "both";
		else r = "a only";
	return r;
}
p("dangling else", dangling(true, false) + ", " + dangling(false, true));

// while, do-while, for
local i = 0, out = "";
while (i < 5) { out += i; i++; }
p("while", out);
out = "";
local n = 10;
do { out += n; n++; } while (n < 5);
p("do-while runs once", out);
out = "";
for (local j = 0; j < 3; j++) out += j;
p("for", out);
out = "";
local k = 0;
for (;;) { if (++k > 3) break; out += k; }
p("for ever with break", out);
local m, c = 3;
p("local without value", m == null);
p("local list", c);

// break and continue
out = "";
for (local j = 0; j < 10; j++) {
	if (j % 2) continue;
	if (j > 6) break;
	out += j;
}
p("for continue break", out);
out = "";
i = 0;
while (true) {
	i++;
	if (i == 2) continue;
	if (i > 4) break;
	out += i;
}
p("while continue break", out);
out = "";
i = 0;
do {
	i++;
	if (i == 3) continue;
	out += i;
} while (i < 5);
p("do-while continue", out);
out = "";
for (local a = 0; a < 3; a++) {
	for (local b = 0; b < 3; b++) {
		if (b == 2) break;
		out += a + "" + b + " ";
	}
}
p("nested break", out);

// switch: fall-through, break, default, mixed case types, continue to the loop
function sw(v) {
	local r = "";
	switch (v) {
		case 1: r += "one ";
		case 2: r += "two "; break;
		case "s": r += "string "; break;
		case 3.5: r += "float "; break;
		case 2 + 2: r += "four "; break;
		default: r += "default ";
	}
	return r;
}
p("switch 1", sw(1));
p("switch 2", sw(2));
p("switch string", sw("s"));
p("switch float", sw(3.5));
p("switch expression case", sw(4));
p("switch default", sw(9));
p("switch int equals float", sw(1.0));
function nodefault(v) {
	local r = "before";
	switch (v) { case 1: r = "one"; }
	return r;
}
p("switch without default", nodefault(7));
out = "";
for (local j = 0; j < 4; j++) {
	switch (j) {
		case 1: continue;
		case 3: out += "three"; break;
		default: out += j;
	}
	out += ";";
}
p("continue inside switch", out);

// foreach over arrays, tables, strings and generators
out = "";
foreach (v in [10, 20, 30]) out += v + " ";
p("foreach array values", out);
out = "";
foreach (idx, v in ["a", "b"]) out += idx + "=" + v + " ";
p("foreach array index", out);
local t = {x = 1, y = 2, z = 3};
local keys = [];
local sum = 0;
foreach (key, v in t) { keys.append(key); sum += v; }
keys.sort();
out = "";
foreach (key in keys) out += key;
p("foreach table keys", out);
p("foreach table values", sum);
out = "";
foreach (idx, ch in "abc") out += idx + ":" + ch + " ";
p("foreach string", out);
function countdown(n) { while (n > 0) { yield n; n--; } return "done"; }
out = "";
foreach (idx, v in countdown(3)) out += idx + ":" + v + " ";
p("foreach generator", out);
out = "";
foreach (v in []) out += "never";
p("foreach empty", out == "");
out = "";
foreach (v in [1, 2, 3, 4, 5]) { if (v == 2) continue; if (v == 4) break; out += v; }
p("foreach continue break", out);
try { foreach (v in 5) {} } catch (e) { p("foreach integer", e); }

// blocks and scoping
local s = "outer";
{
	local s = "inner";
	p("block local", s);
}
p("after block", s);
local fs = [];
for (local j = 0; j < 3; j++) { local copy = j; fs.append(function() { return copy; }); }
out = "";
foreach (f in fs) out += f();
p("closure per iteration", out);
local function square(x) { return x * x; }
p("local function", square(7));
;
p("empty statement", "ok");

// try / catch / throw
try { throw "plain"; } catch (e) { p("throw string", e); }
try { throw {code = 42}; } catch (e) { p("throw table", e.code); }
try { throw 7; } catch (e) { p("throw integer", e + 1); }
try { local z = {}; z.missing; } catch (e) { p("runtime error", e); }
function thrower() { throw "from function"; }
try { thrower(); p("not reached", 0); } catch (e) { p("caught from callee", e); }
try {
	try { throw "inner"; }
	catch (e) { throw e + " rethrown"; }
} catch (e) { p("nested rethrow", e); }
function tryreturn() { try { return "returned"; } catch (e) { return "caught"; } }
p("return inside try", tryreturn());
out = "";
for (local j = 0; j < 5; j++) {
	try {
		if (j == 1) continue;
		if (j == 3) break;
		out += j;
	} catch (e) {}
}
p("break and continue inside try", out);
try { throw "after"; } catch (e) {}
try { throw "second"; } catch (e) { p("trap reused", e); }
local depth = 0;
function deep(n) { if (n == 0) throw "bottom"; depth++; deep(n - 1); }
try { deep(5); } catch (e) { p("unwound", e + " " + depth); }

// foreach variables live in the loop's scope: closures made in the body share them
local shared = [];
foreach (v in [1, 2, 3]) shared.append(@() v);
p("foreach closures share the variable", shared[0]() + "" + shared[1]() + shared[2]());
