// 'base' is a value, not a slot: every modifying form is a compile error (fuzzer finding).
foreach (src in ["base++", "++base", "--base", "delete base", "class base {}", "base += 1", "base = 1"]) {
	try { compilestring(src); print(src + ": compiled\n"); } catch (e) { print(src + ": " + e + "\n"); }
}
