// An uncaught runtime error: the handler dump goes to standard error.
function inner(a) {
	local b = a * 2;
	return b + undefined_thing;
}
function outer() {
	inner(21);
}
print("before\n");
outer();
print("not reached\n");
