// filter and reduce walk the elements the array had when the call began, even when the
// callback appends to it.
function str(a) {
	local s = "";
	foreach (i, v in a) s += (i > 0 ? "," : "") + v;
	return "[" + s + "]";
}
local a = [1, 2, 3];
local kept = a.filter(function(i, v) { a.append(v * 10); return v != 2; });
print("filter: " + str(kept) + " " + str(a) + "\n");
local b = [1, 2, 3];
local sum = b.reduce(function(acc, v) { b.append(acc); return acc + v; });
print("reduce: " + sum + " " + str(b) + "\n");
local c = [5];
print("reduce single: " + c.reduce(function(acc, v) { c.append(0); return -1; }) + " " + c.len() + "\n");
local m = [1, 2];
print("map: " + str(m.map(function(v) { m.append(v); return v + 1; })) + " " + m.len() + "\n");
