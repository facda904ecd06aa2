// The generator's status that the debug hook sees at its return events: suspended at a yield,
// dead at its return.
function gen() { yield 1; yield 2; return 3; }
local g = gen();
setdebughook(function(ev, src, line, fn) {
	if (ev == 'r' && fn == "gen") print("return event: " + g.getstatus() + "\n");
});
print("resume " + (resume g) + "\n");
foreach (v in g) print("value " + v + "\n");
setdebughook(null);
