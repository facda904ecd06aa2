// Calling a file's constructor again closes the handle it held: the bytes written through it
// reach the disk, and a loop of reopenings does not run out of file descriptors.
local f = file("io_first.tmp", "w");
f.writen('A', 'b');
f.constructor("io_second.tmp", "w");
print("first file: " + file("io_first.tmp", "r").len() + " byte\n");
f.writen('B', 'b');
f.writen('C', 'b');
for (local i = 0; i < 5000; i++) f.constructor("io_second.tmp", "r");
print("second file: " + f.len() + " bytes, read " + f.readn('b') + "\n");
try { f.constructor("no_such_dir/x.tmp", "r"); } catch (e) { print(e + "\n"); }
print("kept: " + f.tell() + "\n");
f.close();
