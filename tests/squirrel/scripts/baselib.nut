// The base library.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}

// print converts its argument and adds nothing
print("a");
print(1);
print(2.5);
print(true);
print("\n");
p("print returns null", print("") == null);

// type ignores _typeof, unlike typeof
p("type", type(1) + " " + type(1.5) + " " + type("s") + " " + type(null) + " " + type([]) + " " + type({}) + " " + type(print) + " " + type(@() 0));
class T { function _typeof() { return "tee"; } }
p("type of instance", type(T()) + " " + typeof T());

// root and const tables
::gx <- 1;
p("getroottable", getroottable().gx + " " + (getroottable().p == p));
local newroot = {marker = "new"};
local oldroot = setroottable(newroot);
p("setroottable returns old", oldroot.gx);
p("getroottable after set", getroottable().marker);
setroottable(oldroot);
p("restored", getroottable().gx);
p("getconsttable", typeof getconsttable());
const K = 3;
p("const in const table", getconsttable().K);

// compilestring
local f = compilestring("return 1 + 2;");
p("compilestring", f());
p("compiled main takes varargs", compilestring("return vargv.len();")(1, 2, 3));
p("compiled with this", compilestring("return this.v;", "named").call({v = "env"}));
err("compile error is thrown", function() { compilestring("local x = ;"); });
err("compile error expected token", function() { compilestring("local = 1;"); });
local named = compilestring("return 0;", "chunkname");
p("compilestring source name", named.getinfos().src);

// assert
assert(true);
assert(1);
p("assert true", "ok");
err("assert false", function() { assert(false); });
err("assert zero", function() { assert(0); });
err("assert null", function() { assert(null); });

// array
p("array", array(3).len() + " " + (array(2)[1] == null) + " " + array(2, 7)[1]);
p("array zero", array(0).len());

// callee
function me() { return callee(); }
p("callee", me() == me);

// collectgarbage
p("collectgarbage", typeof collectgarbage());

// getstackinfos
function where() { local i = getstackinfos(1); return i.func + " " + (i.line == __LINE__); }
p("getstackinfos", where());
function caller() { local r = where2(); return r; }
function where2() { local i = getstackinfos(2); return i.func; }
p("getstackinfos level 2", caller());
function locs(a, b) { local c = 3; local l = getstackinfos(1).locals; return l.a + l.b + l.c + " " + ("this" in l); }
p("getstackinfos locals", locs(1, 2));
p("getstackinfos native level", getstackinfos(0).src + " " + getstackinfos(0).line);
p("getstackinfos beyond", getstackinfos(100) == null);

// seterrorhandler: only uncaught errors reach the handler
seterrorhandler(function(e) { print("handler: " + e + "\n"); });
try { throw "caught"; } catch (e) { p("caught without handler", e); }

// debug hook: line events of code compiled with debug information
enabledebuginfo(true);
local traced = compilestring("local a = 1;\nlocal b = 2;\nreturn a + b;", "traced");
enabledebuginfo(false);
local lines = [];
setdebughook(function(ev, src, line, name) {
	if (src == "traced" && ev == 'l') lines.append(line);
});
local res = traced();
setdebughook(null);
local out = "";
foreach (l in lines) out += l + " ";
p("debug hook lines", out + "result " + res);
traced();
p("hook removed", lines.len());
// call and return events, with the function name
enabledebuginfo(true);
local withcall = compilestring("function foo(a) {\n  local b = a + 1;\n  return b;\n}\nreturn foo(1) + foo(2);", "traced2");
enabledebuginfo(false);
local events = [];
setdebughook(function(ev, src, line, name) {
	if (src == "traced2" && ev != 'l') events.append(ev.tochar() + " " + name);
});
withcall();
setdebughook(null);
p("debug hook calls and returns", events.reduce(@(a, b) a + ", " + b));

// build constants
p("_intsize_", _intsize_);
p("_floatsize_", _floatsize_);
p("_charsize_", _charsize_);
p("_version_", _version_);
