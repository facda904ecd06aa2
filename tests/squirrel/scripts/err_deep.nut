// A deep call stack: every frame is listed, locals only for the nine innermost.
function down(n) {
	if (n == 0) return nothing_here;
	return 1 + down(n - 1);
}
down(11);
