// One-line if statements: the token that ended the body (or the else body) decides whether an
// end of statement must follow: after '}' or ';' nothing more is needed. Each case runs at top
// level, in a function body and in a class method.
local cases = [
	"if (1) { print(\"then\\n\"); } print(\"after\\n\");",
	"if (0) { print(\"a\"); } else if (1) { print(\"b\"); } print(\"c\\n\");",
	"if (1) {} print(\"b\\n\");",
	"local function sgn(x) { if (x < 0) return -1; else if (x > 0) return 1; return 0; } print(sgn(-5) + \" \" + sgn(0) + \" \" + sgn(7) + \"\\n\");",
	"local r = 3, rs = 0; if (r == 3) if (r == 3) rs = 9; print(rs + \"\\n\");",
	"local r = 0, rs = 0; if (r) rs = 1; else rs = 2; print(rs + \"\\n\");",
	"local r = 0, rs = 0; if (r) rs = 1 else rs = 2; print(rs + \"\\n\");",
	"local r = 1, rs = 0; if (r) rs = 1\nelse rs = 2\nprint(rs + \"\\n\");",
	"if (0) { print(\"a\"); } else { print(\"e\"); } print(\"f\\n\");",
	"if (1) ; print(\"empty\\n\");",
	"local i = 0; while (i < 1) { i++; } for (; i < 2;) { i++; } foreach (x in [1]) { i++; } print(i + \"\\n\");",
	"try { throw 1; } catch (e) { print(\"caught \"); } switch (1) { case 1: print(\"one \"); } print(\"end\\n\");",
	"local function q() { return \"q\"; } local K = class { v = \"k\"; } print(q() + K().v + \"\\n\");",
];
local contexts = [
	["top", @(src) src],
	["function", @(src) "function w() { " + src + " } w();"],
	["method", @(src) "class C { function m() { " + src + " } } C().m();"],
];
foreach (ctx in contexts) {
	foreach (i, src in cases) {
		print(ctx[0] + " " + i + ": ");
		try {
			compilestring(ctx[1](src))();
		} catch (e) {
			print("error " + e + "\n");
		}
	}
}

// The same chain in a function statement of the script itself
function sgn(x) { if (x < 0) return -1; else if (x > 0) return 1; return 0; }
print(sgn(-5) + " " + sgn(0) + " " + sgn(7) + "\n");
