// getinfos().varargs is an integer, 0 or 1.
function fixed(a, b) {}
function variadic(a, ...) {}
foreach (f in [fixed, variadic, @(...) 0]) {
	local v = f.getinfos().varargs;
	print(typeof v + " " + v + " " + (v == true) + "\n");
}
