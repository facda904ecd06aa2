// A generator resumed from a script frame stays alive while it runs, though the script drops every
// other reference to it (here the very local the resume reads) and collects.
local g;
g = (function() { g = null; collectgarbage(); local x = 1; yield @() x; })();
local f = resume g;
print(typeof g + " " + f() + "\n");

local held;
held = (function() { held = null; collectgarbage(); throw "thrown"; yield 0; })();
try { resume held; } catch (e) { print("caught " + e + "\n"); }

local again;
again = (function() { again = null; collectgarbage(); return "returned"; yield 0; })();
print((resume again) + "\n");
