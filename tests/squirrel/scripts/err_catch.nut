// An uncaught error inside a catch block: the catch variable is a local.
function f() {
	try {
		throw "inner";
	} catch (e) {
		local z = e;
		undefined_x;
	}
}
f();
