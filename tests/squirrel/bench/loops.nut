// Nested loops with integer arithmetic.
local sum = 0;
for (local i = 0; i < 3500; i++) {
	for (local j = 0; j < 3500; j++) {
		sum += ((i * j) % 7) + ((i ^ j) & 15) - (j >> 3);
	}
}
print(sum + "\n");
