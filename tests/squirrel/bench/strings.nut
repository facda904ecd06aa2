// String concatenation: short strings built piece by piece, numbers turned into text.
local total = 0;
local last = "";
for (local r = 0; r < 48000; r++) {
	local s = "";
	for (local i = 0; i < 40; i++) {
		s += "ab" + i;
	}
	total += s.len();
	last = s;
}
print(total + " " + last.len() + "\n");
