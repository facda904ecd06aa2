// Each thread has its own VM stack but all share the C stack: recursion through
// thread.call() must end in "stack overflow", not in a crash of the host.
seterrorhandler(null);
function f(n) { return newthread(f).call(n + 1); }
try { f(0); } catch (e) { print(e + "\n"); }
print("host alive\n");
