// An uncaught error inside a resumed generator: its frame is on the call stack.
function gen() {
	local g1 = 5;
	yield 1;
	throw "gen failure";
}
local g = gen();
resume g;
resume g;
