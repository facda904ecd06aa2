// A function has 256 stack slots ('this', locals and temporaries); one more is a compile error.
// The last slot works as any other, also as the result of a store and for class attributes.
function locals(n) {
	local s = "";
	for (local i = 0; i < n; i++) s += "local a" + i + " = " + i + "; ";
	return s;
}
function args(n) {
	local s = "";
	for (local i = 0; i < n; i++) s += (i ? ", " : "") + i;
	return s;
}
local cases = [
	["254 locals, return 0", locals(254) + "return 0;"],
	["255 locals, return 0", locals(255) + "return 0;"],
	["3 locals, a call of 250", locals(3) + "return h(" + args(250) + ");"],
	["4 locals, a call of 250", locals(4) + "return h(" + args(250) + ");"],
	["a call of 253", "return h(" + args(253) + ");"],
	["a call of 254", "return h(" + args(254) + ");"],
	["set into the last slot", "local t = {x = 0}, k = \"x\", v = 42, r = 0; { " + locals(250) +
		"r = []; r = (t[k] = v); } return r + \" \" + t.x;"],
	["new slot into the last slot", "local t = {}, k = \"y\", v = 43, r = 0; { " + locals(250) +
		"r = []; r = (t[k] <- v); } return r + \" \" + t.y;"],
	["outer set into the last slot", "local o = 0; local g = function() { local v = 44, r = 0; { " +
		locals(252) + "r = []; r = (o = v); } return r; }; return g() + \" \" + o;"],
	["class attributes in the last slot", "local r = 0; { " + locals(253) + "r = class </ /> {}; } " +
		"return typeof r.getattributes(null);"],
];
foreach (c in cases) {
	local src = "function h(...) { return vargv.len(); } function f() { " + c[1] + " } return f();";
	try {
		print(c[0] + ": " + compilestring(src)() + "\n");
	} catch (e) {
		print(c[0] + ": error " + e + "\n");
	}
}
