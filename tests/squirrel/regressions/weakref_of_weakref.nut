// A weak reference to a weak reference outlives its referent safely.
function make() { local a = [1, 2, 3]; return a.weakref().weakref(); }
local ww = make();
print((ww.ref() == null) + "\n");
local t = {v = 1};
local w2 = t.weakref().weakref();
print((w2.ref() == null) + " " + typeof w2 + "\n");
print((0.0 / 0.0 in {}) + "\n");
