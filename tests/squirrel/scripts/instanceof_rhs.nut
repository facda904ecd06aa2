// instanceof needs a class on its right; the error names the right-hand type first.
class A {}
local cases = [[A(), 3], [1, "s"], [A(), A()], [null, {}], [[], print], [A, A()]];
foreach (c in cases) {
	try { print(typeof c[0] + " instanceof " + typeof c[1] + ": " + (c[0] instanceof c[1]) + "\n"); }
	catch (e) { print(typeof c[0] + " instanceof " + typeof c[1] + ": " + e + "\n"); }
}
print("with a class: " + (A() instanceof A) + " " + (3 instanceof A) + "\n");
