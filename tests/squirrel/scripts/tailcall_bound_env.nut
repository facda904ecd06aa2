// A tail call through a closure bound with bindenv: the environment is held weakly, and the
// caller's locals, the only ones holding it, are gone by the time the callee starts.
local g = function() { return this.v; };
function through_local() { local o = {v = 6}; local h = g.bindenv(o); return h(); }
function through_temporary() { local o = {v = 6}; return g.bindenv(o)(); }
print(through_local() + " " + through_temporary() + "\n");

// arguments, default parameters and varargs arrive beside the environment
local sum = function(a, ...) { return this.v + a + vargv.len(); };
local add = function(a, b = 10) { return this.v + a + b; };
function with_args() { local o = {v = 100}; return sum.bindenv(o)(1, 2, 3, 4); }
function with_default() { local o = {v = 100}; return add.bindenv(o)(1); }
print(with_args() + " " + with_default() + "\n");

// an instance as the environment, and a chain of tail calls each binding its own
class Box { v = 7; function twice() { return this.v * 2; } }
function instance_env() { local b = Box(); return b.twice.bindenv(b)(); }
local second = function() { local o = {v = 30}; return g.bindenv(o)(); };
function chain() { local o = {v = 1}; return second.bindenv(o)(); }
print(instance_env() + " " + chain() + "\n");

// the environment is the callee's `this`, alive for as long as the call runs
local keep = function() { collectgarbage(); local w = this.weakref(); return w.ref().v; };
function after_collect() { local o = {v = 42}; return keep.bindenv(o)(); }
print(after_collect() + "\n");

// recursion in tail position through a bound closure, deeper than the call stack could hold
local count;
count = function(n) { if (n == 0) return this.v; local o = {v = this.v + 1}; return count.bindenv(o)(n - 1); };
function deep() { local o = {v = 0}; return count.bindenv(o)(20000); }
print(deep() + "\n");
