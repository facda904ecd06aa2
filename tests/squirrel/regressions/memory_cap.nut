// Every allocation a script causes counts against the memory cap (8 MiB here, through
// memory_cap.opts): piling up closures, instances, classes, tiny arrays, generators, threads or
// compiled functions ends in "out of memory" well before each bound, which a cap that let that
// kind of object escape would not reach. The caught error leaves the memory free again.
function pile(bound, make) {
	local keep = null;
	for (local i = 0; i < bound; i++) keep = make(keep);
}
function run(kind, bound, make) {
	try {
		pile(bound, make);
		print(kind + ": no limit reached\n");
	} catch (e) {
		print(kind + ": " + e + "\n");
	}
}
class Node { prev = null; constructor(p) { prev = p; } }
function gen(prev) { yield prev; }
run("closures", 100000, @(prev) @() prev);
run("instances", 100000, @(prev) Node(prev));
run("classes", 30000, @(prev) class { p = prev; });
run("arrays", 150000, @(prev) [prev, prev]);
run("generators", 100000, @(prev) gen(prev));
run("threads", 10000, @(prev) [prev, newthread(gen)]);
run("functions", 40000, @(prev) [prev, compilestring("return 1")]);
print(array(100000, 0).len() + "\n");
