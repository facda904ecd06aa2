// Strings cut off by the end of the source: a quote that is the last character reports a
// parsing error of its own; a string with text in it, an unfinished one.
foreach (src in [":: \"", "\"", "'", "local s = @\"", "local s = \"abc", "local s = @\"abc",
                 "local c = 'a", "local s = \"\\", "local s = \"a\nb\"", "local s = @\"a\nb"]) {
	try {
		compilestring(src);
		print("compiles\n");
	} catch (e) {
		print(e + "\n");
	}
}
