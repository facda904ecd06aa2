// Table and array access: string keys, integer indices, reads and writes.
local n = 100000;
local t = {};
local a = [];
local keys = [];
for (local i = 0; i < n; i++) {
	local k = "key" + i;
	keys.append(k);
	t[k] <- i;
	a.append(i);
}
local sum = 0;
for (local r = 0; r < 36; r++) {
	for (local i = 0; i < n; i++) {
		sum += t[keys[i]] + a[i];
		a[i] = a[i] + 1;
		t.last <- i;
	}
}
print(sum + " " + t.last + "\n");
