// A debug hook that raises an error: the error is dropped on every event kind (no error handler,
// nothing raised into the script) and the script goes on as untraced.
setdebughook(function(ev, src, line, fn) { if (ev == 'c' && fn == "f") throw "hook error"; });
function f() { return 1; }
try { f(); print("no error\n"); } catch (e) print("caught " + e + "\n");

setdebughook(function(ev, src, line, fn) { throw "hook " + ev.tochar(); });
print("call " + f() + "\n");
function gen() { yield 1; yield 2; return 3; }
local g = gen();
print("resume " + (resume g) + " " + (resume g) + " " + (resume g) + " " + g.getstatus() + "\n");
local s = "";
foreach (i, v in gen()) s += " " + i + "=" + v;
print("foreach" + s + "\n");
function tail(n) { if (n == 0) return "end"; return tail(n - 1); }
print("tail call " + tail(3) + "\n");
function fails() { throw "own"; }
try { fails(); } catch (e) print("caught " + e + "\n");
local th = newthread(function(a) { local b = suspend(a + 1); return b * 2; });
print("thread " + th.call(1) + " " + th.wakeup(5) + "\n");
enabledebuginfo(true);
local traced = compilestring("local a = 1;\nlocal b = a + 1;\nreturn a + b;", "traced");
enabledebuginfo(false);
print("lines " + traced() + "\n");
setdebughook(null);
