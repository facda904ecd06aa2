// A wakeup refused at the native nesting bound (shared by all threads) leaves the suspended thread as
// it was: it is raised whatever propagate says, and a later wakeup resumes the frame intact.
function at_the_bound(attempt) {
	local tried = false;
	local rec;
	rec = function(n) {
		try { rec.call(this, n + 1); } catch (e) {}  // natives nest up to the bound
		if (!tried) {
			tried = true;
			attempt();
		}
	};
	rec(0);
}
local attempts = [
	["wakeup", @(th) th.wakeup("lost")],
	["wakeupthrow", @(th) th.wakeupthrow("x")],
	["wakeupthrow, no propagate", @(th) th.wakeupthrow("x", false)],
];
foreach (a in attempts) {
	local th = newthread(function() { local p = "A", q = "B"; local r = suspend(1); return p + q + r; });
	th.call();
	at_the_bound(function() {
		try { a[1](th); print(a[0] + ": woken\n"); }
		catch (e) { print(a[0] + ": " + e + ", " + th.getstatus() + "\n"); }
	});
	print(th.wakeup("!") + " " + th.getstatus() + "\n");
}
