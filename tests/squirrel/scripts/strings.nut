// Strings and their default delegate.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}

local s = "Hello, World";
p("len", s.len());
p("index", s[0] + " " + s[4]);
p("index typeof", typeof s[0]);
p("slice from", s.slice(7));
p("slice range", s.slice(0, 5));
p("slice negative start", s.slice(-5));
p("slice negative end", s.slice(0, -7));
p("slice empty", s.slice(3, 3).len());
p("find", s.find("o"));
p("find from", s.find("o", 5));
p("find missing", s.find("xyz") == null);
p("find empty", s.find(""));
p("tolower", s.tolower());
p("toupper", s.toupper());
p("tostring", s.tostring());
p("tointeger", "12".tointeger() + 1);
p("tointeger negative", "-7".tointeger());
p("tointeger of float text", "2.5".tointeger());
p("tofloat", "1.5".tofloat() * 2);
p("tofloat exponent", "1e2".tofloat());
p("tofloat typeof", typeof "3".tofloat());
p("number tostring", (5).tostring() + (2.5).tostring());
p("number tostring typeof", typeof (5).tostring());
p("tochar", (72).tochar() + (105).tochar());
p("bool tostring", true.tostring());
p("bool tointeger", true.tointeger() + false.tointeger());
p("float tointeger truncates", (2.7).tointeger() + " " + (-2.7).tointeger());
p("integer tofloat", (3).tofloat() / 2);
p("compare", ("abc" < "abd") + " " + ("b" > "abc") + " " + ("a" == "a"));
p("concat built equal", "ab" == "a" + "b");
p("concat numbers", "n" + 1 + 2.5 + true);
p("utf-8 length", "\xc3\xa9t\xc3\xa9".len());
local acc = "";
for (local i = 0; i < 5; i++) acc += i;
p("concat loop", acc);
local chars = "";
foreach (c in "xyz") chars += c.tochar() + ".";
p("foreach chars", chars);

err("index out of range", function() { return "abc"[10]; });
err("strings are immutable", function() { local x = "abc"; x[0] = 65; });
err("slice wrong order", function() { "abc".slice(2, 1); });
err("slice out of range", function() { "abc".slice(0, 10); });
err("tointeger of text", function() { "abc".tointeger(); });
err("missing method", function() { "abc".nosuch(); });
err("slice with a string", function() { "abc".slice("x"); });
