// Method calls on class instances: member reads and writes through `this`.
class Point {
	x = 0;
	y = 0;
	constructor(a, b) { x = a; y = b; }
	function add(o) { x += o.x; y += o.y; return this; }
	function norm1() { return x + y; }
}
local p = Point(0, 0);
local d = Point(1, 2);
local acc = 0;
for (local i = 0; i < 3000000; i++) {
	p.add(d);
	acc += p.norm1() % 1000;
}
print(acc + "\n");
