// Tables, their default delegate, and delegates with metamethods.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}
function keysof(t) {
	local ks = [];
	foreach (k, v in t) ks.append(k);
	ks.sort();
	local r = "";
	foreach (i, k in ks) r += (i ? "," : "") + k;
	return r;
}

// constructors
local t = {a = 1, b = "two", ["c" + 1] = 3, [10] = "ten", function f() { return this.a; }};
p("slots", keysof({a = 1, b = 2, c = 3}));
p("computed key", t.c1);
p("integer key", t[10]);
p("function member", t.f());
local nl = {
	x = 1
	y = 2,
	z = 3,
};
p("newline separated and trailing comma", keysof(nl));
p("nested", {inner = {deep = "yes"}}.inner.deep);
p("empty len", {}.len());

// slots
t.d <- 4;
p("new slot", t.d);
t.d = 5;
p("assign existing", t.d);
t["e"] <- 6;
p("string index", t.e + t["a"]);
t[1.5] <- "float key";
p("float key", t[1.5]);
t[true] <- "bool key";
p("bool key", t[true]);
p("len", t.len());
p("in", ("a" in t) + " " + ("nope" in t));
err("missing", function() { return t.nope; });

// default delegate
p("rawget", t.rawget("a"));
t.rawset("r", "raw");
p("rawset", t.r);
p("rawin", t.rawin("r") + " " + t.rawin("zz"));
t.rawdelete("r");
p("rawdelete", t.rawin("r"));
local cl = {a = 1, b = 2};
cl.clear();
p("clear", cl.len());
p("getdelegate none", t.getdelegate() == null);
p("tostring is string", typeof t.tostring());
local same = t;
p("identity", (same == t) + " " + ({} == {}));

// delegation and metamethods
local proto = {
	greet = function() { return "hello " + this.who; }
	function _get(k) { if (k == "magic") return 42; throw null; }
};
local d = {who = "world"};
d.setdelegate(proto);
p("getdelegate", d.getdelegate() == proto);
p("delegate member", d.greet());
p("_get", d.magic);
err("_get clean failure", function() { return d.other; });
p("rawin ignores delegate", d.rawin("greet"));
p("default delegate still reachable", d.len());
local log = [];
local meta = {
	function _set(k, v) { log.append("set " + k + "=" + v); }
	function _newslot(k, v) { log.append("newslot " + k); this.rawset(k, v * 10); }
	function _delslot(k) { log.append("delslot " + k); return "deleted " + k; }
	function _add(o) { return "add " + o; }
	function _sub(o) { return "sub " + o; }
	function _mul(o) { return "mul " + o; }
	function _div(o) { return "div " + o; }
	function _modulo(o) { return "mod " + o; }
	function _unm() { return "unm"; }
	function _typeof() { return "special"; }
	function _tostring() { return "I am special"; }
	function _call(env, a, b) { return "called " + a + " " + b; }
	function _cloned(orig) { log.append("cloned"); }
	function _cmp(o) { if (this.v < o.v) return -1; if (this.v > o.v) return 1; return 0; }
};
local m = {v = 5};
m.setdelegate(meta);
m.x = 1;
m.y <- 2;
p("newslot stored", m.y);
m.y <- 3;
p("newslot on existing slot is plain", m.y);
p("delete through _delslot", delete m.v);
p("slot kept by _delslot", m.v);
p("log", log.reduce(@(a, b) a + "; " + b));
p("_add", m + 1);
p("_sub", m - 2);
p("_mul", m * 3);
p("_div", m / 4);
p("_modulo", m % 5);
p("_unm", -m);
p("_typeof", typeof m);
p("type ignores _typeof", type(m));
p("_tostring", m);
p("tostring uses _tostring", m.tostring());
p("_call", m(1, 2));
log.clear();
local mc = clone m;
p("_cloned", log.len() + " " + log[0]);
p("clone keeps delegate", typeof mc);
local lo = {v = 1}, hi = {v = 9};
lo.setdelegate(meta);
hi.setdelegate(meta);
p("_cmp lt", lo < hi);
p("_cmp ge", lo >= hi);
p("_cmp 3way", hi <=> lo);
p("equality ignores _cmp", lo == {v = 1});
local chain = {};
chain.setdelegate(d);
p("delegate chain", chain.who + " " + chain.greet());

// 'in' looks at the table itself; assignment to a key only the delegate has changes the delegate
local dd = {x = 1};
local tt = {};
tt.setdelegate(dd);
p("in ignores delegate", ("x" in tt) + " " + tt.x);
tt.x = 5;
p("assignment reaches the delegate", dd.x + " " + tt.rawin("x"));
