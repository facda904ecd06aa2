// Throwing a value that is not a string.
local answer = 42;
throw answer;
