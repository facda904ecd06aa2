// A foreach over a generator ends when the generator it resumed returns, though the generator has
// replaced the variable the loop iterates; a container that is now a dead generator ends it too.
local g;
g = (function() { yield 1; g = [10, 20, 30]; return "RET"; })();
foreach (k, v in g) print("k=" + k + " v=" + v + "\n");
print("--\n");

local other = (function() { yield "o1"; yield "o2"; })();
local h;
h = (function() { yield 1; h = other; return "RET"; })();
foreach (k, v in h) print("k=" + k + " v=" + v + "\n");
print("--\n");

local dead = (function() { yield 0; })();
foreach (v in dead) {}
local d;
d = (function() { yield 1; d = dead; yield 2; })();
foreach (k, v in d) print("k=" + k + " v=" + v + "\n");
print("--\n");

// a generator resumed by the body that returns does not end the loop around it
local done = (function() { return "r"; yield 0; })();
foreach (v in [1, 2]) {
	if (v == 1) resume done;
	print("v=" + v + "\n");
}
