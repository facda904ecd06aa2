// An uncaught error raised by the resume of a foreach over a generator held in a local: the
// frame that runs the loop lists its iterator, advanced with the key.
function gen() {
	yield 10;
	yield 20;
	throw "gen failure";
}
function f() {
	local g = gen();
	foreach (k, v in g) print(k + " " + v + "\n");
}
f();
