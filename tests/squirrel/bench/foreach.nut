// foreach over a table (string keys) and over an array: keys and values of every slot.
local n = 1000;
local t = {};
local a = [];
for (local i = 0; i < n; i++) {
	t["key" + i] <- i;
	a.append(i * 2);
}
local sum = 0;
local keys = 0;
for (local r = 0; r < 3000; r++) {
	foreach (k, v in t) {
		sum += v;
		keys += k.len();
	}
	foreach (i, v in a) sum += i ^ v;
}
print(sum + " " + keys + "\n");
