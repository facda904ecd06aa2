// A lookup along a very long delegate chain raises instead of exhausting the C stack.
local t = {};
for (local i = 0; i < 3000; i++) { local n = {}; n.setdelegate(t); t = n; }
try { print(t.missing); } catch (e) { print(e + "\n"); }
try { t.missing = 1; } catch (e) { print(e + "\n"); }
local short = {}.setdelegate({v = 5});
print(short.v + "\n");
