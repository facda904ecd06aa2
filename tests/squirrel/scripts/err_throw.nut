// An uncaught throw from a method: every kind of local in the dump.
class Box {
	function open(flag) {
		local s = "text";
		local f = 1.5;
		local n = null;
		local arr = [1];
		local tab = {};
		local fn = function() {};
		local nat = print;
		local cls = Box;
		local gen = (function() { yield 1; })();
		local wr = tab.weakref();
		local th = newthread(fn);
		local no = false;
		local tenth = 0.1;
		throw "box failure";
	}
}
local box = Box();
local count = 3;
box.open(true);
