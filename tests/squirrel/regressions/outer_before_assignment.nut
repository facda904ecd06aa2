// An outer variable used as an operand right before '=' is read, then the assignment is
// rejected at compile time (fuzzer: target stack underflow).
foreach (src in ["local b; function e() { i * b = 1; }", "local b; function e() { -b = 1; }",
                 "local b; function e() { a || b = 1; }", "local b; function e() { a && b = 1; }"]) {
	try { compilestring(src); print("compiled\n"); } catch (e) { print(e + "\n"); }
}
local b = 2;
function e() { return -b + (1 || b) + (b * 3); }
print(e() + "\n");
