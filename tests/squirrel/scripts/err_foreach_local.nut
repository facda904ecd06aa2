// An uncaught error in the body of a foreach over a local: the loop's iterator is listed,
// after the body's own locals and before the value and the key.
local arr = [1, 2];
foreach (i, v in arr) { local inner = v * 2; if (i == 1) throw "stop"; }
