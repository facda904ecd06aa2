// An expression cut off by the end of the source, on a line after the first.
local y =