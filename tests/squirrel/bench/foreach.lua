-- foreach over a table (string keys) and over an array: keys and values of every slot.
local n = 1000
local t = {}
local a = {}
for i = 0, n - 1 do
	t["key" .. i] = i
	a[i + 1] = i * 2
end
local sum = 0
local keys = 0
for r = 0, 2999 do
	for k, v in pairs(t) do
		sum = sum + v
		keys = keys + #k
	end
	for i, v in ipairs(a) do sum = sum + ((i - 1) ~ v) end
end
print(sum .. " " .. keys)
