// Growing a string by repeated concatenation stays linear in copies per step.
local long = "";
for (local i = 0; i < 10020; i++) long += "0123456789";
print(long.len() + "\n");
