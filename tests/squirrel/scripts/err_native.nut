// An uncaught error in a callback of a native function: the native calls it
// without raising, so only the caller of the native reports it.
function cb(v) {
	return v.nosuch;
}
local data = [1];
data.map(cb);
