// Events of the debug hook: calls and returns of script functions, generators and threads.
log <- [];
H <- function(t, src, line, fn) { log.push(t.tochar() + ":" + (fn == null ? "-" : fn)); };
function joined() {
	local s = "";
	foreach (i, e in log) s += (i ? " " : "") + e;
	return s;
}
setdebughook(H);
function gen() { yield 1; } local g = gen(); resume g; function f() { throw "x"; } try { f(); } catch (e)
{} local th = newthread(function() { suspend(1); }); th.call(); th.wakeup();
setdebughook(null);
print(joined() + "\n");

// one case a line: the events while its function runs
function trace(label, run) {
	log.clear();
	setdebughook(H);
	run();
	setdebughook(null);
	print(label + ": " + joined() + "\n");
}
function pair() { yield "a"; yield "b"; }
function inner() { throw "e"; }
function outer() { inner(); }
function bad() { yield 1; throw "g"; }
function native_fails() { [].pop(); }
function deep(n) { if (n == 0) throw "bottom"; deep(n - 1); }
function worker() { suspend("s"); return 1; }
local before = newthread(worker);
local during;
trace("foreach over a generator", function() { foreach (v in pair()) {} });
trace("error through two frames", function() { try { outer(); } catch (e) {} });
trace("error inside a resumed generator", function() {
	local b = bad(); resume b;
	try { resume b; } catch (e) {}
});
trace("error from a native", function() { try { native_fails(); } catch (e) {} });
trace("error caught three frames up", function() { try { deep(2); } catch (e) {} });
trace("thread made before the hook", function() { before.call(); before.wakeup(); });
trace("thread made with the hook", function() { during = newthread(worker); });
log.clear();
during.call();
during.wakeup();
print("it keeps the hook: " + joined() + "\n");
