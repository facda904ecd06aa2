print("never printed\n");
local x = (1 + 2;
