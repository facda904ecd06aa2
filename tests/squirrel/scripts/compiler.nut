// Compile errors through compilestring: the message is thrown, nothing is printed
// by the compiler error handler.
function compiles(src) {
	try { compilestring(src, "chunk"); print("compiles: " + src + "\n"); }
	catch (e) { print("error: " + src + " -> " + e + "\n"); }
}
local cases = [
	"local x = ;",
	"local = 1;",
	"break;",
	"continue;",
	"local s = \"abc",
	"local s = \"ab\nc\";",
	"local s = \"\\q\";",
	"local x = \"\\x\";",
	"local c = '';",
	"local c = 'ab';",
	"/* open",
	"local a = 1 local b = 2",
	"1 = 2;",
	"local a; a <- 1;",
	"local h = 0x11112222333344445;",
	"local a = 019;",
	"local a = 1e;",
	"x = (1 + 2",
	"local t = {a = 1, b};",
	"if (1) else {}",
	"class { }",
	"enum E { A = x }",
	"const C = x;",
	"try {} ",
	"local a = 1 +",
	"function f(a = 1, b) {}",
	"function f(a = 1, ...) {}",
	"++1;",
	"enum Color { Red } local a = Color.Nope;",
	"enum Color2 { Red } local a = Color2;",
	"base = 1;",
	"local q = 1 ? 2;",
	"if (1) { } local a = 1;",
	"local a = 08;",
	"class A { x = 1 y = 2 }",
];
foreach (src in cases) compiles(src);
