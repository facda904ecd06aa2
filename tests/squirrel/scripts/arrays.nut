// Arrays and their default delegate as in 3.1.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}
function str(a) {
	local r = "[";
	foreach (i, v in a) {
		if (i) r += ",";
		if (v == null) r += "null";
		else if (typeof v == "array") r += str(v);
		else r += v;
	}
	return r + "]";
}

local a = [1, 2, 3];
p("literal", str(a));
p("len", a.len() + " " + [].len());
p("index", a[0] + a[2]);
p("nested", str([[1, 2], [], [3]]));
p("trailing comma and newlines", str([1,
	2,
	3,]));
p("mixed types", str([1, "s", 2.5, true, null]));
a[1] = 20;
p("assign element", str(a));
a.append(4);
a.push(5);
p("append push", str(a));
a.extend([6, 7]);
p("extend", str(a));
p("pop", a.pop());
p("top", a.top());
p("after pop", str(a));
a.insert(0, "x");
p("insert front", str(a));
a.insert(a.len(), "end");
p("insert at len", str(a));
p("remove returns", a.remove(0));
a.remove(a.len() - 1);
p("after remove", str(a));
a.resize(3);
p("resize smaller", str(a));
a.resize(5);
p("resize pads null", str(a));
a.resize(7, 0);
p("resize with fill", str(a));
local r = [1, 2, 3, 4];
r.reverse();
p("reverse", str(r));
local s = [5, 3, 9, 1, 7];
s.sort();
p("sort", str(s));
s.sort(@(x, y) y <=> x);
p("sort with compare", str(s));
local words = ["pear", "apple", "fig"];
words.sort();
p("sort strings", str(words));
local mixed = [2, 1.5, -1, 0.25];
mixed.sort();
p("sort mixed numbers", str(mixed));
local sl = [0, 1, 2, 3, 4];
p("slice from", str(sl.slice(2)));
p("slice range", str(sl.slice(1, 3)));
p("slice negative start", str(sl.slice(-2)));
p("slice negative end", str(sl.slice(0, -1)));
p("slice empty", str(sl.slice(2, 2)));
local cl = [1, 2];
cl.clear();
p("clear", cl.len());
p("map", str([1, 2, 3].map(@(v) v * 10)));
local ap = [1, 2, 3];
ap.apply(@(v) v + 1);
p("apply", str(ap));
p("reduce", [1, 2, 3, 4].reduce(@(acc, v) acc + v));
p("reduce single", [9].reduce(@(acc, v) acc + v));
p("reduce empty", [].reduce(@(acc, v) acc + v) == null);
p("filter gets index and value", str([5, 6, 7, 8].filter(@(i, v) i == 0 || v % 2 == 0)));
p("find", [4, 5, 6].find(6));
p("find missing", [4, 5, 6].find(1) == null);
p("find string", ["a", "b"].find("b"));
p("array()", str(array(3)));
p("array() with fill", str(array(2, "z")));
local sh = [[0]];
local copy = clone sh;
copy[0].append(1);
copy.append(2);
p("clone shallow", str(sh) + " " + str(copy));
p("identity", (sh == sh) + " " + ([] == []));
p("in", (0 in [7]) + " " + (1 in [7]));
local it = [];
foreach (i, v in ["a", "b", "c"]) it.append(i + v);
p("foreach", str(it));
p("typeof", typeof [1]);

// errors
err("pop empty", function() { [].pop(); });
err("top empty", function() { [].top(); });
err("remove out of range", function() { [1].remove(5); });
err("insert out of range", function() { [1].insert(5, 0); });
err("read out of range", function() { return [1][5]; });
err("read negative", function() { return [1][-1]; });
err("write out of range", function() { local x = [1]; x[3] = 0; });
err("slice wrong order", function() { [1, 2, 3].slice(2, 1); });
err("slice out of range", function() { [1, 2, 3].slice(0, 10); });
err("missing method", function() { [].nosuch(); });
err("map passes one argument", function() { [1].map(function(v, i) { return v; }); });

// sort is 3.1's heap sort: not stable, ties come out in its fixed order
local recs = [[3, "a"], [1, "b"], [3, "c"], [2, "d"], [1, "e"], [3, "f"], [2, "g"], [1, "h"]];
recs.sort(@(x, y) x[0] <=> y[0]);
local order = "";
foreach (r in recs) order += r[1] + r[0] + " ";
p("sort order of ties", order);
