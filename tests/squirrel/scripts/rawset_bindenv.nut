// What rawset gives back, and which environments bindenv takes.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}

// rawset stores the value and returns null, on a table, a class and an instance
class C {}
class D { x = 0; }
local c = D();
local t = {};
foreach (target in [[t, "k"], [C, "k"], [c, "x"]]) {
	local r = target[0].rawset(target[1], typeof target[0]);
	p("rawset on " + typeof target[0] + " returns", r == null ? "null" : typeof r);
}
p("rawset stored", t.k + " " + C.k + " " + c.x);

// bindenv binds a table, a class or an instance; anything else is refused by type
function who() { return this.name; }
class Static { static name = "class"; }
class Member { name = "instance"; }
foreach (env in [{name = "table"}, Static, Member()]) p("bindenv", who.bindenv(env)());
foreach (env in [[1], 3, 2.5, "s", null, true, who, print, newthread(who), (function() { yield 1; })()])
	err("bindenv " + type(env), @() who.bindenv(env));
