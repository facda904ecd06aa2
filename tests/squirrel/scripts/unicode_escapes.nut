// \u (up to four hex digits) and \U (up to eight) write the code point as UTF-8.
function codes(s) {
	local out = "";
	foreach (i, c in s) out += (i > 0 ? " " : "") + c;
	return out;
}
function p(label, s) { print(label + ": " + s.len() + " [" + codes(s) + "]\n"); }

print("caf\u00e9 \u20ac \U0001F600 \u0041\U00000042\n");
p("ascii", "\u0041");
p("two bytes", "\u00e9");
p("three bytes", "\u20AC");
p("last of two", "\u07ff");
p("first of three", "\u0800");
p("surrogate", "\uD800");
p("fifth digit stays", "\u12345");
p("few digits", "\u41|");
p("four bytes", "\U0001F600");
p("last code point", "\U0010FFFF");
p("past the last", "\U00110000");
p("ninth digit stays", "\U000000411");
p("nul", "\u0000");
print("char: " + '\u0041' + "\n");
foreach (src in ["return \"\\u\"", "return \"\\Uz\"", "return '\\u00e9'"]) {
	try { compilestring(src); print("compiled\n"); } catch (e) { print(e + "\n"); }
}
