// Functions: parameters, varargs, closures, lambdas, environments and call forms.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}

// default parameters
function defs(a, b = 2, c = "x") { return a + " " + b + " " + c; }
p("defaults none given", defs(1));
p("defaults one given", defs(1, 5));
p("defaults all given", defs(1, 5, "y"));
err("too few", function() { defs(); });
err("too many", function() { defs(1, 2, 3, 4); });
function exact(a, b) { return a + b; }
err("exact too few", function() { exact(1); });
err("exact too many", function() { exact(1, 2, 3); });
err("native too many", function() { "abc".len(1); });

// varargs
function va(a, ...) {
	local r = a + ":" + vargv.len();
	foreach (v in vargv) r += " " + v;
	return r;
}
p("varargs none", va(1));
p("varargs some", va(1, 2, 3));
function total(...) { local s = 0; foreach (x in vargv) s += x; return s; }
p("varargs only", total(1, 2, 3, 4));
p("varargs empty", total());
err("varargs too few", function() { va(); });
function forward(...) { local args = [this]; args.extend(vargv); return total.acall(args); }
p("varargs forwarded", forward(5, 6));

// closures capture variables, not values
function counter() {
	local n = 0;
	return function() { n++; return n; };
}
local c1 = counter(), c2 = counter();
c1(); c1();
p("counter one", c1());
p("counter two", c2());
function pair() {
	local v = 1;
	local get = function() { return v; };
	local set = function(x) { v = x; };
	set(41);
	v++;
	return [get, set];
}
local gs = pair();
p("shared outer", gs[0]());
gs[1](7);
p("shared outer after set", gs[0]());
function adder(x) { return function(y) { return function(z) { return x + y + z; }; }; }
p("nested closures", adder(1)(2)(3));
local outerlocal = 10;
function readsmain() { return outerlocal * 2; }
outerlocal = 21;
p("function sees main local", readsmain());

// lambdas
local dbl = @(x) x * 2;
p("lambda", dbl(4));
local five = @() 5;
p("lambda no params", five());
local add = @(a, b = 10) a + b;
p("lambda default", add(1));
p("lambda in map", [1, 2, 3].map(@(x) x * x).reduce(@(a, b) a + "," + b));
p("lambda closure", (function() { local k = 3; return @(x) x + k; })()(4));

// recursion
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
p("recursion", fact(10));
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
p("fib", fib(15));

// environments: this, bindenv, call, acall, pcall, pacall
local obj = {name = "obj", function who() { return this.name; }};
p("method this", obj.who());
local loose = obj.who;
local other = {name = "other", who = loose};
p("function moved to other table", other.who());
local named = function() { return this.name; };
local benv = {name = "bound"};
local bound = named.bindenv(benv);
p("bindenv", bound());
other.b <- bound;
p("bindenv survives method call", other.b());
function sum3(a, b, c) { return this.name + " " + (a + b + c); }
local env = {name = "env"};
p("call", sum3.call(env, 1, 2, 3));
p("acall", sum3.acall([env, 4, 5, 6]));
p("pcall", sum3.pcall(env, 1, 1, 1));
p("pacall", sum3.pacall([env, 2, 2, 2]));
name <- "root";
p("plain call gets caller this", named());
p("call with root", named.call(getroottable()));

// functions are values
function apply2(f, x) { return f(f(x)); }
p("function argument", apply2(@(v) v + 3, 1));
local ops = {add = @(a, b) a + b, mul = @(a, b) a * b};
p("functions in table", ops.add(2, 3) + " " + ops.mul(2, 3));
::ns <- {};
function ns::hello() { return "hello from ns"; }
p("function declared into a table", ns.hello());
function selfref() { return callee() == selfref; }
p("callee", selfref());

// function information
function infos(a, b) {}
local inf = infos.getinfos();
p("getinfos name", inf.name);
p("getinfos native", inf.native);
p("getinfos parameters", inf.parameters.len() + " " + inf.parameters[0] + " " + inf.parameters[1] + " " + inf.parameters[2]);
p("native getinfos", print.getinfos().native);

// default parameters are evaluated when the closure is made
local k = 1;
local withdef = function(a = k) { return a; };
k = 2;
p("default evaluated at creation", withdef());
// a named function statement inside a function makes a slot in this
function makesglobal() { function madeinside() { return "inside"; } return madeinside(); }
p("nested function statement", makesglobal() + " " + ("madeinside" in getroottable()));
// natives through the call forms
print.call(this, "native call\n");
print.acall([this, "native acall\n"]);
// closures made in a method see the method's this only when called as methods
local holder = {v = "holder", function mk() { return function() { return this.v; }; }};
local made = holder.mk();
v <- "root v";
p("closure called plainly gets caller this", made());
holder.m2 <- made;
p("closure called as method", holder.m2());
// outer variables updated by compound operators
function acc() { local total = 0; return { add = function(n) { total += n; return total; }, get = @() total }; }
local a1 = acc();
a1.add(5); a1.add(7);
p("outer compound", a1.get());
// vargv is an ordinary array
function vcopy(...) { vargv.append("extra"); return vargv.len() + " " + vargv[vargv.len() - 1]; }
p("vargv is an array", vcopy(1));

// a local function is declared after its body is compiled: it cannot call itself by name
function selfcall() {
	local function fr(n) { return n < 2 ? 1 : n * fr(n - 1); }
	return fr(5);
}
err("local function recursion", selfcall);
