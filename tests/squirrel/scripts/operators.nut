// Operators, precedence, assignment forms and integer/float arithmetic.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}

// integer arithmetic
p("add", 7 + 3);
p("sub", 7 - 10);
p("mul", 6 * 7);
p("div truncates", 7 / 2);
p("div negative", -7 / 2);
p("mod", 7 % 3);
p("mod negative left", -7 % 3);
p("mod negative right", 7 % -3);
p("overflow wraps", 0x7FFFFFFFFFFFFFFF + 1);
p("underflow wraps", -0x7FFFFFFFFFFFFFFF - 2);

// float arithmetic, printed with %g
p("int/float", 7 / 2.0);
p("float mod", 7.5 % 2);
p("float times int", 2 * 1.5);
p("int plus float", 1 + 0.5);
p("two thirds", 2.0 / 3);
p("float div by zero", 1.0 / 0);
p("float div by zero negative", -1.0 / 0);
p("single precision sum", 0.1 + 0.2 == 0.3);
p("single precision rounding", (16777217 + 0.0).tointeger());
p("float negate", -(2.5));

// comparison
p("lt", 1 < 2);
p("le", 2 <= 2);
p("gt", 1 > 2);
p("ge", 3 >= 4);
p("string lt", "abc" < "abd");
p("string gt", "b" > "abc");
p("int float eq", 1 == 1.0);
p("ne", 1 != 2);
p("string eq", "a" + "b" == "ab");
p("zero eq false", 0 == false);
p("null eq false", null == false);
p("null eq null", null == null);
p("mixed lt", 1 < 1.5);
p("cmp lt", 1 <=> 2);
p("cmp eq", 2 <=> 2);
p("cmp gt", 3 <=> 2);
p("cmp float int", 1.5 <=> 1);
p("cmp int float eq", 1 <=> 1.0);
p("cmp strings sign", ("a" <=> "b") < 0);
err("compare int string", function() { return 1 < "a"; });

// logical operators yield an operand
p("and both", 1 && 2);
p("and first false", 0 && 2);
p("or first null", null || "x");
p("or first true", 1 || 2);
p("not zero", !0);
p("not one", !1);
p("not empty string", !"");
p("not null", !null);
p("not float zero", !0.0);
local calls = 0;
function bump() { calls++; return true; }
local r = false && bump();
r = true || bump();
p("short circuit", calls);

// bitwise
p("and", 12 & 10);
p("or", 12 | 10);
p("xor", 12 ^ 10);
p("bitnot zero", ~0);
p("bitnot five", ~5);
p("shl", 1 << 4);
p("shr arithmetic", -16 >> 2);
p("shr logical", -16 >>> 60);
p("shr logical positive", 0xFF >>> 4);
err("bitwise float", function() { return 1.0 & 1; });
err("bitwise bool", function() { return 1 & 3 == 3; });

// precedence
p("mul before add", 2 + 3 * 4);
p("parens", (2 + 3) * 4);
p("sub left assoc", 10 - 4 - 3);
p("div left assoc", 100 / 10 / 5);
p("mul mod left assoc", 2 * 3 % 4);
p("add before shift", 1 + 2 << 1);
p("shift after add", 1 << 2 + 1);
p("and before or", 5 & 3 | 8);
p("or after and", 5 | 3 & 1);
p("and before xor", 6 ^ 3 & 5);
p("xor before or", 1 | 2 ^ 3);
p("compare before eq", 1 < 2 == true);
p("compare before and", 3 > 2 && 2 > 1);
p("and before or logical", 1 || 0 && 0);
p("unary minus", -2 * -3);
p("negate group", -(2 + 3));
p("not before eq", !1 == false);
p("add before eq", 2 + 3 == 5);
p("add before shr", 8 >> 1 + 1);
p("add before lt", 1 + 2 < 4);
p("bitnot before add", ~1 + 1);
p("typeof is unary", typeof 1 + 2);
p("ternary true", true ? 1 : 2);
p("ternary false", false ? 1 : 2);
p("ternary nested", 1 ? 0 ? "a" : "b" : "c");
p("ternary right assoc", false ? 1 : true ? 2 : 3);
p("ternary after or", 0 || 1 ? "y" : "n");
p("string concat left", "n" + 1 + 2);
p("number then concat", 1 + 2 + "n");
p("concat bool", "b" + true);
p("concat float", 0.5 + "f");

// assignment forms
local x = 10;
x += 5; p("+=", x);
x -= 3; p("-=", x);
x *= 2; p("*=", x);
x /= 5; p("/=", x);
x %= 3; p("%=", x);
local s = "a";
s += "b"; p("string +=", s);
s += 1; p("string += int", s);
local t = {};
t.n <- 1;
t.n += 2; p("slot +=", t.n);
local arr = [1, 2, 3];
arr[0] *= 10; p("element *=", arr[0]);
local i = 5;
p("post inc value", i++);
p("after post inc", i);
p("pre inc value", ++i);
p("post dec value", i--);
p("pre dec value", --i);
t.n++; p("slot post inc", t.n);
++t.n; p("slot pre inc", t.n);
arr[1]++; p("element post inc", arr[1]);
--arr[2]; p("element pre dec", arr[2]);
local f = 1.5;
f++; p("float inc", f);
local a = 0, b = 0;
a = b = 5; p("chained assignment", a + b);
local y;
local z = (y = 3) + 1; p("assignment is an expression", y * 10 + z);

// new slot and root access
::rootval <- "root";
local rootval = "local";
p("local shadows root", rootval);
p("root via ::", ::rootval);
t.k <- 7; p("new slot", t.k);
err("assign missing slot", function() { local q = {}; q.nothere = 1; });
err("compound on missing slot", function() { local q = {}; q.nothere += 1; });

// typeof
p("typeof integer", typeof 1);
p("typeof float", typeof 1.0);
p("typeof bool", typeof true);
p("typeof string", typeof "s");
p("typeof null", typeof null);
p("typeof table", typeof {});
p("typeof array", typeof []);
p("typeof closure", typeof function() {});
p("typeof native", typeof print);
class C {}
p("typeof class", typeof C);
p("typeof instance", typeof C());
function g() { yield 1; }
p("typeof generator", typeof g());
p("typeof thread", typeof newthread(g));
p("typeof weakref", typeof {}.weakref());

// clone, delete, in, instanceof
local orig = {a = 1, inner = [1]};
local copy = clone orig;
copy.a = 2;
copy.inner.append(2);
p("clone is a copy", orig.a + " " + copy.a);
p("clone is shallow", orig.inner.len());
local oarr = [1, 2];
local carr = clone oarr;
carr[0] = 9;
p("clone array", oarr[0] + " " + carr[0]);
local dt = {a = 1, b = 2};
p("delete value", delete dt.a);
p("deleted", "a" in dt);
err("delete missing", function() { local q = {}; delete q.nothere; });
p("in table", "b" in dt);
p("not in table", "z" in dt);
p("in array", 0 in [5]);
p("not in array", 1 in [5]);
p("in before eq", "b" in dt == true);
class A {}
class B extends A {}
local bi = B();
p("instanceof own", bi instanceof B);
p("instanceof base", bi instanceof A);
p("instanceof other", A() instanceof B);
p("instanceof non instance", 1 instanceof A);

// numbers as indices, more arithmetic
p("float index into array", [10, 20, 30][1.7]);
p("float index into string", "abc"[1.5]);
p("negative float mod", -7.5 % 2);
p("and with negative", -1 & 0xFF);
p("shr negative", -256 >> 4);
p("min int literal", 0x8000000000000000);
p("compound shift and bitwise", (function() { local v = 1; v = v << 3; v = v | 1; v = v ^ 3; v = v & 6; return v; })());
p("int float equality across types", (2 == 2.0) + " " + (2 != 2.5));
p("compare with null", (null < 1) + " " + (1 > null));
