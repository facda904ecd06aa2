// string.tointeger(base): base 0 reads a C prefix (0x hex, leading 0 octal, else decimal), a base
// out of 2..36 reads no digit and gives 0, and every base takes signs and leading blanks alike.
foreach (c in [
		["0x1F", 0], ["0X1f", 0], ["017", 0], ["12", 0], ["-0x10", 0], ["+017", 0], [" \t017", 0],
		["0", 0], ["08", 0], ["0x", 0], ["-12", 0], ["0x1e", 0], ["12abc", 0], ["x", 0], [" ", 0],
		["10", 1], ["zz", 40], ["12", -1], ["0x1F", 37], ["-5", 1], ["", 1],
		["ff", 16], ["0x1F", 16], [" -11", 2], ["z", 36], ["  7", 8], ["+7", 8], ["9", 8], ["12", 10], ["", 10]]) {
	local text = "\"" + c[0] + "\".tointeger(" + c[1] + ")";
	try { print(text + " = " + c[0].tointeger(c[1]) + "\n"); }
	catch (e) { print(text + ": " + e + "\n"); }
}
