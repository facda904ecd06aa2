-- Table and array access: string keys, integer indices, reads and writes.
local n = 100000
local t = {}
local a = {}
local keys = {}
for i = 0, n - 1 do
	local k = "key" .. i
	keys[i + 1] = k
	t[k] = i
	a[i + 1] = i
end
local sum = 0
for r = 0, 35 do
	for i = 1, n do
		sum = sum + t[keys[i]] + a[i]
		a[i] = a[i] + 1
		t.last = i - 1
	end
end
print(sum .. " " .. t.last)
