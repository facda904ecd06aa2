// A ';' after a braced if body, on the line after it, ends the statement around that if, never
// the body: an else that follows belongs to an enclosing if that has no else yet, or to none.
function f(a, b) {
  if (a) if (b) { print("x") }
  ; else print("y")
  print("|")
}
f(0, 0); f(1, 0); f(1, 1); print("\n")
try {
	compilestring("local x = 0\nif (x) { }\n;else print(1)\n");
	print("compiles\n");
} catch (e) {
	print("error " + e + "\n");
}
