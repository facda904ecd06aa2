// An uncaught error raised by the resume of a foreach over a generator: the iterator is in
// scope where the next key is taken, and the key has already advanced.
function gen() {
	yield 10;
	yield 20;
	throw "gen failure";
}
function f() {
	foreach (k, v in gen()) print(k + " " + v + "\n");
}
f();
