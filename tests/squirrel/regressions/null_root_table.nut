// Compiling while the root table is null must not dereference it.
local r = getroottable();
setroottable(null);
local got;
try { got = compilestring("return 1")(); } catch (e) { got = e; }
setroottable(r);
print(got + "\n");
