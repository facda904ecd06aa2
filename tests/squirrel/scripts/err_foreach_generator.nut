// An uncaught error raised by the resume of a foreach over a generator: the key has already
// advanced, and the loop's iterator is not listed (the container is a temporary).
function gen() {
	yield 10;
	yield 20;
	throw "gen failure";
}
function f() {
	foreach (k, v in gen()) print(k + " " + v + "\n");
}
f();
