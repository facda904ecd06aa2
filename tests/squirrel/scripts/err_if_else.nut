// An else after an unbraced body on the same line needs a ";" before it.
local r = 1, rs = 0;
if (r) rs = 1 else rs = 2;
print(rs + "\n");
