-- Nested loops with integer arithmetic.
local sum = 0
for i = 0, 3499 do
	for j = 0, 3499 do
		sum = sum + ((i * j) % 7) + ((i ~ j) & 15) - (j >> 3)
	end
end
print(sum)
