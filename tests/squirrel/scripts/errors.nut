// Runtime error messages, caught and printed.
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": " + typeof e + " " + e + "\n"); }
}

err("call integer", function() { local x = 1; x(); });
err("call null", function() { local x = null; x(); });
err("call string", function() { "abc"(); });
err("arith string minus", function() { return "a" - 1; });
err("arith array times", function() { return [] * 2; });
err("arith table plus", function() { return {} + 1; });
err("arith null plus", function() { return null + 1; });
err("arith integer divided by table", function() { return 1 / {}; });
err("negate string", function() { return -"s"; });
err("negate array", function() { return -[]; });
err("index null", function() { local n = null; return n.x; });
err("index integer", function() { local n = 5; return n.x; });
err("undefined variable", function() { return not_defined_anywhere; });
err("index missing integer key", function() { local t = {}; return t[3]; });
err("index missing float key", function() { local t = {}; return t[2.5]; });
err("float key printed with 14 digits", function() { local t = {}; return t[0.1]; });
err("wrong parameters", function() { local f = function(a) {}; f(); });
err("metamethod error propagates", function() {
	local d = {function _add(o) { throw "bad add"; }};
	local t = {};
	t.setdelegate(d);
	return t + 1;
});
class G { function _get(k) { throw "no member " + k; } }
err("_get error propagates", function() { return G().thing; });
err("error from nested call", function() { local f = @() [].pop(); f(); });
err("error in callback of a native", function() { [1, 2].map(@(v) v.nosuch); });
err("error in sort compare", function() { [2, 1].sort(function(a, b) { throw "cmp failed"; }); });
err("clone an integer", @() clone 5);
err("bitwise not of a float", @() ~1.5);
err("resume a non generator", @() resume 5);
err("instanceof a non class", @() 1 instanceof 2);
err("inherit from a non class", function() { local X = 5; local Y = class extends X {}; });
err("array indexed with a string", function() { local a = [1]; a["x"] = 1; });
err("null as a key", function() { local t = {}; t[null] <- 1; });
err("set on an integer", function() { local n = 5; n.x = 1; });
err("delete from an array", function() { local a = [1]; delete a[0]; });
class NoDel {}
err("delete from an instance", function() { delete NoDel().x; });
err("compare table and integer", @() {} < 1);
err("compare bool and integer", @() true < 1);
err("native parameter type", @() newthread(5));
err("native parameter type number", @() [].insert("x", 1));
err("assert takes one argument", @() assert(false, "message"));
err("sort compare returns a bool", @() [2, 1].sort(@(a, b) a > b));
try { throw {code = 1}; } catch (e) { print("thrown table: " + typeof e + " " + e.code + "\n"); }
try { throw null; } catch (e) { print("thrown null: " + (e == null) + "\n"); }
