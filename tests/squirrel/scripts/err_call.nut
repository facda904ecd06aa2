// closure.call raises errors itself, then its caller reports them again.
function cb(v) {
	local w = v;
	return w.nosuch;
}
local data = 7;
cb.call(this, data);
