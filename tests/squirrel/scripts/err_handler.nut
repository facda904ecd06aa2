// A script's own error handler receives uncaught errors only.
seterrorhandler(function(e) { print("handler got: " + e + "\n"); });
print("start\n");
try { throw "caught"; } catch (e) { print("caught: " + e + "\n"); }
local t = {};
t.missing;
print("not reached\n");
