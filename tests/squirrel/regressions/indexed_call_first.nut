// A call of an indexed local as the first code of a body has no previous instruction to fold
// with (fuzzer: index -1 into the instructions); a local used as the key keeps its value.
local f = @(a, b) a[b]();
print(f({hi = @() "lambda"}, "hi") + "\n");
class C {
	function e(k) this[k]();
	function g() { print("method\n"); }
}
C().e("g");
local t = {m = @() "called"};
local k = "m";
t[k]();
print(k + " " + t[k]() + "\n");
