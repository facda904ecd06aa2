// line 1: __LINE__ below must report 2
print("line: " + __LINE__ + "\n");
// Literal forms, escapes, verbatim strings and comments.
function p(label, v) { print(label + ": " + v + " (" + typeof v + ")\n"); }
function codes(s) {
	local out = "";
	foreach (i, c in s) {
		if (i > 0) out += " ";
		out += c;
	}
	return out;
}

// integers
p("decimal", 1234);
p("zero", 0);
p("negative", -42);
p("hex lower", 0xff);
p("hex upper", 0XAbCd);
p("hex max", 0x7FFFFFFFFFFFFFFF);
p("hex wraps", 0xFFFFFFFFFFFFFFFF);
p("octal", 017);
p("octal 0777", 0777);
p("char a", 'a');
p("char newline", '\n');
p("char quote", '\'');
p("char backslash", '\\');
p("char nul", '\0');
p("char hex", '\x41');

// floats print with %g
p("float", 1.5);
p("float whole", 3.0);
p("float exp", 1.0e3);
p("float exp no dot", 1e3);
p("float exp minus", 2.5E-3);
p("float exp plus", 1.5e+2);
p("float small", 0.0001);
p("float smaller", 0.00001);
p("float 6 digits", 123456.0);
p("float 7 digits", 1234567.0);
p("float third", 1 / 3.0);
p("float pi", 3.14159265);
p("float big", 1e20);

// strings and escapes
p("plain", "hello");
p("escape codes", codes("\t\a\b\n\r\v\f\\\"\'"));
p("hex escape", "\x41-\x7a!");
p("nul inside len", "a\0b".len());
p("nul inside last", "a\0b"[2]);
p("empty len", "".len());
p("verbatim", @"C:\dir\new");
p("verbatim quotes", @"say ""hi""");
local multi = @"first
second";
p("verbatim lines", multi.len());
print(multi + "\n");

// comments
/* a block comment
   over lines */ p("after block comment", 1);
# hash comment
p("after hash comment", 2); // trailing comment
p("inside string", "/* not a comment */ // nor this # nor this");
/* a block comment // with a line comment inside */ p("after mixed", 3);

// keywords as literals
p("true", true);
p("false", false);
print("null: " + (null == null) + "\n");

// statements separated by newlines or semicolons
local a = 1; local b = 2
local c = a + b
p("semicolons optional", c);

// more number forms
p("decimal max", 9223372036854775807);
p("float exp on fraction", 0.5e1);
p("float no fraction digits", 1.e2);
p("identifier forms", (function() { local _a1 = 1, B_2 = 2, __ = 3; return _a1 + B_2 + __; })());
local True = "not a keyword";
p("keywords are case sensitive", True);
/** stars ** inside **/ p("star comment", 4);
p("hash inside string", "#not a comment");
p("verbatim comment markers", @"// /* # */");
p("string with percent", "100% %d %s");
local long = "";
for (local i = 0; i < 1000; i++) long += "0123456789";
p("long string", long.len());
