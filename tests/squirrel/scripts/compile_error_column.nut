// The column of a compile error at the end of the source: on a line after the first it is one
// past the last character; on line 1 it stays on the last character. Each source is written to a
// scratch file (compile_column.tmp) and loaded with its compile error printed to standard error.
local sources = [
	"x <- 1;\nlocal y = ",
	"x <- 1;\nlocal y =",
	"x <- 1;\n\"",
	"x <- 1;\nlocal s = \"abc",
	"x <- 1;\nlocal t = (1 +\n",
	"x <- 1;\nlocal y = ;",
	"local y = ",
	"\"",
	"local s = \"abc",
];
foreach (i, src in sources) {
	local f = file("compile_column.tmp", "wb");
	foreach (c in src) f.writen(c, 'b');
	f.close();
	try {
		loadfile("compile_column.tmp", true);
		print(i + ": compiles\n");
	} catch (e) {
		print(i + ": " + e + "\n");
	}
}
