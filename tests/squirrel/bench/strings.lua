-- String concatenation: short strings built piece by piece, numbers turned into text.
local total = 0
local last = ""
for r = 0, 47999 do
	local s = ""
	for i = 0, 39 do
		s = s .. ("ab" .. i)
	end
	total = total + #s
	last = s
end
print(total .. " " .. #last)
