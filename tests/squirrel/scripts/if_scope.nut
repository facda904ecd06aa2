// The body of an unbraced if or else has no scope of its own: its locals are seen after the if.
// A braced body, and unbraced while, for and foreach bodies, keep their scope. Each case runs at
// top level, in a function body and in a class method.
local cases = [
	"if (1) local a = 5; print(a + \"\\n\");",
	"if (0) ; else local b = 6; print(b + \"\\n\");",
	"if (1) if (1) local d = 8; print(d + \"\\n\");",
	"if (1) local e = 2; local f = @() e; e = 3; print(f() + \"\\n\");",
	"if (1) { local c = 7; } print(c + \"\\n\");",
	"local i = 0; while (i++ < 1) local wv = 1; print(wv + \"\\n\");",
	"for (local i = 0; i < 1; i++) local f = 1; print(f + \"\\n\");",
	"foreach (x in [1]) local g = 1; print(g + \"\\n\");",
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

// A local whose unbraced declaration did not run reads null, whatever an earlier call left in its slot,
// in every use, a comparison with null too. The calls come from a small frame, so that the slot is one
// the earlier call left dead (what a callee leaves in its caller's own registers stays there).
function busy() { local x = 1, y = 2, z = 3, w = 4; return x + y + z + w; }
function skipped(c) { local p = 1; if (c) local a = 5; return [a, a == null, a != null, !a]; }
function probe() { busy(); local uses = skipped(false); return uses; }  // no tail call: it clears the frame
local uses = probe();
print("not declared: " + typeof uses[0] + " " + uses[1] + " " + uses[2] + " " + uses[3] + " " +
	(uses[0] == null) + "\n");
