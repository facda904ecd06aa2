// Small whole programs: the engine must get ordinary algorithms right.
function p(label, v) { print(label + ": " + v + "\n"); }
function join(a, sep) {
	local r = "";
	foreach (i, v in a) r += (i ? sep : "") + v;
	return r;
}

// quicksort with closures and recursion
function quicksort(a) {
	if (a.len() <= 1) return a;
	local pivot = a[0];
	local less = a.slice(1).filter(@(i, v) v < pivot);
	local more = a.slice(1).filter(@(i, v) v >= pivot);
	local r = quicksort(less);
	r.append(pivot);
	r.extend(quicksort(more));
	return r;
}
p("quicksort", join(quicksort([5, 3, 8, 1, 9, 2, 7, 3, 0]), " "));

// sieve of Eratosthenes
function primes(n) {
	local sieve = array(n + 1, true);
	local out = [];
	for (local i = 2; i <= n; i++) {
		if (!sieve[i]) continue;
		out.append(i);
		for (local j = i * i; j <= n; j += i) sieve[j] = false;
	}
	return out;
}
p("primes", join(primes(50), ","));

// memoised fibonacci in a table
local memo = {};
function mfib(n) {
	if (n in memo) return memo[n];
	local v = n < 2 ? n : mfib(n - 1) + mfib(n - 2);
	memo[n] <- v;
	return v;
}
p("fib 90", mfib(90));

// CRC-32 of "123456789" (reflected, polynomial 0xEDB88320)
function crc32(s) {
	local crc = 0xFFFFFFFF;
	foreach (c in s) {
		crc = crc ^ c;
		for (local k = 0; k < 8; k++) crc = (crc & 1) ? (crc >>> 1) ^ 0xEDB88320 : crc >>> 1;
	}
	return crc ^ 0xFFFFFFFF;
}
p("crc32", crc32("123456789"));
// CRC-16/CCITT-FALSE of "123456789"
function crc16(s) {
	local crc = 0xFFFF;
	foreach (c in s) {
		crc = crc ^ (c << 8);
		for (local k = 0; k < 8; k++) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
	}
	return crc;
}
p("crc16", crc16("123456789"));

// bank switching arithmetic of the kind mapper scripts do
function bankof(address, banksize) { return (address & 0x7FFFFF) / banksize; }
local banks = [];
foreach (a in [0x0000, 0x3FFF, 0x4000, 0x8000, 0x1FFFF]) banks.append(bankof(a, 0x4000));
p("banks", join(banks, " "));
function hex(n, digits) {
	local s = "";
	for (local i = digits - 1; i >= 0; i--) s += "0123456789ABCDEF"[(n >> (i * 4)) & 0xF].tochar();
	return s;
}
p("hex", hex(0xC0FFEE, 6) + " " + hex(255, 4) + " " + hex(-1, 16));

// string reversal and palindromes
function strrev(s) { local r = ""; for (local i = s.len() - 1; i >= 0; i--) r += s[i].tochar(); return r; }
p("reverse", strrev("squirrel"));
p("palindromes", join(["level", "lever", "noon", "a", ""].filter(@(i, w) w == strrev(w)), ","));

// word count with a table, keys sorted
local text = "the cat and the hat and the bat";
local counts = {};
local word = "";
foreach (c in text + " ") {
	if (c != ' ') {
		word += c.tochar();
		continue;
	}
	if (word.len()) {
		if (word in counts) counts[word]++;
		else counts[word] <- 1;
	}
	word = "";
}
local keys = [];
foreach (k, v in counts) keys.append(k);
keys.sort();
p("word count", join(keys.map(@(k) k + "=" + counts[k]), " "));

// matrix product
function matmul(a, b) {
	local n = a.len(), m = b[0].len(), k = b.len();
	local r = [];
	for (local i = 0; i < n; i++) {
		local row = array(m, 0);
		for (local j = 0; j < m; j++) for (local x = 0; x < k; x++) row[j] += a[i][x] * b[x][j];
		r.append(row);
	}
	return r;
}
local mm = matmul([[1, 2], [3, 4]], [[5, 6], [7, 8]]);
p("matmul", join(mm.map(@(row) join(row, " ")), " | "));

// linked list of class instances
class Node {
	value = null; next = null;
	constructor(v, n = null) { value = v; next = n; }
}
class List {
	head = null; size = 0;
	// globals are looked up in this first, and _get below sees every miss: use ::
	function push(v) { head = ::Node(v, head); size++; return this; }
	function _nexti(prev) { local n = prev == null ? head : prev.next; return n; }
	function _get(node) { if (node instanceof ::Node) return node.value; throw null; }
	function reversed() { local l = ::List(); foreach (v in this) l.push(v); return l; }
}
local lst = List().push(1).push(2).push(3);
local vals = [];
foreach (v in lst) vals.append(v);
p("list", join(vals, " ") + " size " + lst.size);
vals = [];
foreach (v in lst.reversed()) vals.append(v);
p("reversed list", join(vals, " "));

// generator pipeline
function naturals() { local n = 0; while (true) yield n++; }
function take(g, n) { local r = []; while (n-- > 0) r.append(resume g); return r; }
function evens(g) { while (true) { local v = resume g; if (v % 2 == 0) yield v; } }
p("pipeline", join(take(evens(naturals()), 5), " "));

// float accumulation in single precision
local acc = 0.0;
for (local i = 0; i < 10; i++) acc += 0.1;
p("ten tenths", acc + " " + (acc == 1.0));
local big = 1.0;
for (local i = 0; i < 25; i++) big *= 2;
p("two to the 25", big + " " + big.tointeger());
