// Classes: members, constructors, inheritance, statics, attributes and metamethods.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}

class Animal {
	name = null;
	legs = 4;
	static kingdom = "animalia";
	static count = [0];
	constructor(n) {
		name = n;
		count[0]++;
	}
	function describe() { return name + " has " + legs + " legs"; }
	function speak() { return "..."; }
}
class Bird extends Animal {
	legs = 2;
	constructor(n) {
		base.constructor(n + " the bird");
	}
	function speak() { return "tweet (" + base.speak() + ")"; }
}
class Parrot extends Bird {
	function speak() { return "hello " + base.speak(); }
}
local a = Animal("rex");
local b = Bird("tweety");
local pp = Parrot("polly");
p("member", a.name);
p("method", a.describe());
p("field override", b.describe());
p("base method call", b.speak());
p("two levels", pp.speak());
p("inherited constructor", pp.name);
p("static from class", Animal.kingdom);
p("static from instance", b.kingdom);
p("static shared", Animal.count[0]);
p("instanceof", (pp instanceof Animal) + " " + (a instanceof Bird));
p("getclass", (pp.getclass() == Parrot) + " " + (b.getclass() == Animal));
p("getbase", (Parrot.getbase() == Bird) + " " + (Animal.getbase() == null));
p("typeof", typeof Animal + " " + typeof a);
a.name = "max";
p("set member", a.name);
p("in", ("describe" in a) + " " + ("nope" in a) + " " + ("kingdom" in Animal));
p("rawin", a.rawin("legs"));
p("rawget", a.rawget("legs"));
p("class rawget", Animal.rawget("legs"));
local m = Animal.describe;
p("method called with call", m.call(b));
p("instance() skips constructor", Animal.instance().name == null);

// default values of members are shared references, set per instance
class Holder { list = []; num = 0; }
local h1 = Holder(), h2 = Holder();
h1.list.append(1);
h1.num = 5;
p("shared default container", h2.list.len() + " " + h2.num);

// members added before the first instance; not after
class Late { x = 1; }
Late.y <- 2;
Late.hello <- function() { return "late " + x + y; };
local li = Late();
p("member added before instance", li.hello());
err("member added after instance", function() { Late.z <- 3; });
err("new slot on instance", function() { li.w <- 1; });
err("set missing member", function() { li.nope = 1; });
err("constructor arguments", function() { Animal(); });
err("missing method", function() { li.nosuch(); });

// class expressions
local Anon = class { v = 7; function get() { return v; } };
p("class expression", Anon().get());

// arithmetic and other metamethods
class Point {
	x = 0; y = 0;
	constructor(ax, ay) { x = ax; y = ay; }
	function _add(o) { return Point(x + o.x, y + o.y); }
	function _sub(o) { return Point(x - o.x, y - o.y); }
	function _mul(k) { return Point(x * k, y * k); }
	function _div(k) { return Point(x / k, y / k); }
	function _modulo(k) { return Point(x % k, y % k); }
	function _unm() { return Point(-x, -y); }
	function _tostring() { return "(" + x + "," + y + ")"; }
	function _typeof() { return "Point"; }
	function _cmp(o) { local d = (x * x + y * y) - (o.x * o.x + o.y * o.y); return d < 0 ? -1 : d > 0 ? 1 : 0; }
	function _call(env, k) { return x * k + y; }
	function _cloned(orig) { x = orig.x + 100; }
}
local p1 = Point(1, 2), p2 = Point(3, 4);
p("_add", p1 + p2);
p("_sub", p2 - p1);
p("_mul", p1 * 3);
p("_div", p2 / 2);
p("_modulo", p2 % 2);
p("_unm", -p1);
p("_tostring", p1.tostring());
p("_typeof", typeof p1);
p("type", type(p1));
p("_cmp", (p1 < p2) + " " + (p2 <= p1) + " " + (p1 <=> Point(2, 1)));
p("_call", p1(10));
p("_cloned", clone p1);
p("compound with metamethod", (function() { local q = Point(1, 1); q += Point(1, 1); return q; })());
err("arith without metamethod", function() { return 1 + p1; });

// _get, _set, _newslot, _delslot and _nexti on instances
class Bag {
	items = null;
	log = null;
	constructor() { items = {}; log = []; }
	function _get(k) { if (k in items) return items[k]; throw null; }
	function _set(k, v) { log.append("set " + k); items[k] <- v; }
	function _newslot(k, v) { log.append("newslot " + k); items[k] <- v; }
	function _delslot(k) { log.append("delslot " + k); delete items[k]; }
}
local bag = Bag();
bag.apple = 1;
bag.pear <- 2;
p("_get", bag.apple + bag.pear);
delete bag.apple;
p("after _delslot", "apple" in bag.items);
p("log", bag.log.reduce(@(x, y) x + ", " + y));
err("_get clean failure", function() { return bag.missing; });
class Range {
	n = 0;
	constructor(k) { n = k; }
	function _nexti(prev) {
		if (prev == null) return n > 0 ? 0 : null;
		return prev + 1 < n ? prev + 1 : null;
	}
	function _get(i) { if (typeof i == "integer") return i * i; throw null; }
}
local out = "";
foreach (i, v in Range(4)) out += i + "=" + v + " ";
p("_nexti", out);

// attributes
class Tagged </ author = "me", version = 2 /> {
	</ help = "the value" />
	value = 1;
	</ help = "a method" />
	function run() {}
	plain = 0;
}
p("class attributes", Tagged.getattributes(null).author + " " + Tagged.getattributes(null).version);
p("member attributes", Tagged.getattributes("value").help);
p("method attributes", Tagged.getattributes("run").help);
p("no attributes", Tagged.getattributes("plain") == null);
Tagged.setattributes("plain", {note = "set later"});
p("setattributes", Tagged.getattributes("plain").note);
err("attributes of missing member", function() { Tagged.getattributes("nothing"); });

// _inherited and _newmember
class Root {
	function _inherited(attr) { ::inheritlog.append("inherited " + (attr == null ? "no attributes" : attr.tag)); }
}
::inheritlog <- [];
class Child extends Root </ tag = "child" /> {}
class Other extends Root {}
p("_inherited", ::inheritlog.reduce(@(x, y) x + "; " + y));
class Watch {
	function _newmember(k, v, attr, isstatic) {
		::memberlog.append(k + (isstatic ? " static" : "") + (attr == null ? "" : " " + attr.a));
	}
}
::memberlog <- [];
class Watched extends Watch {
	x = 1;
	</ a = "marked" />
	y = 2;
	static z = 3;
	function f() {}
}
p("_newmember", ::memberlog.reduce(@(x, y) x + "; " + y));
p("_newmember does not add", "x" in Watched);

// after the first instance: methods may still be added, fields may not
class Open {}
local oi = Open();
Open.later <- function() { return "added later"; };
p("method added after instance", oi.later());
err("field added after instance", function() { Open.f <- 5; });

// '+' with a string concatenates (through _tostring) before _add is tried;
// _cmp is only used between two instances; metamethods are not members
class Tagged2 {
	v = 1;
	function _add(o) { return "added"; }
	function _tostring() { return "T" + v; }
	function _cmp(o) { return 0; }
	function get() { return v; }
}
p("instance plus string", Tagged2() + "s");
p("string plus instance", "s" + Tagged2());
p("instance plus integer", Tagged2() + 1);
err("instance compared with integer", @() Tagged2() < 5);
p("instance compared with instance", Tagged2() <=> Tagged2());
local members = [];
foreach (k, v in Tagged2) members.append(k);
members.sort();
p("foreach over a class", members.reduce(@(x, y) x + " " + y));
