// \x takes at most two hex digits: the string is of bytes, so the escape is one byte.
function codes(s) {
	local out = "";
	foreach (i, c in s) out += (i > 0 ? " " : "") + c;
	return out;
}
function p(label, s) { print(label + ": " + codes(s) + "\n"); }

print("a\x20b" + "|\x41BC|\x414\n");
p("space inside", "a\x20b");
p("digits after", "\x41BC");
p("third digit", "\x414");
p("one digit", "\x9|");
p("cases", "\x7a\x7A\xaB");
p("high byte", "\xff");
p("nul then digits", "\x0041");
print("char: " + '\x41' + "\n");
foreach (src in ["return \"\\x\"", "return \"\\xg1\""]) {
	try { compilestring(src); print("compiled\n"); } catch (e) { print(e + "\n"); }
}
