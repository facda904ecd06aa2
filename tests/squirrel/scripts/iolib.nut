// The io library: the file class, dofile, loadfile and the standard streams.
// Scratch files are written into the working directory.
function p(label, v) { print(label + ": " + v + "\n"); }
function err(label, f) {
	try { f(); print(label + ": no error\n"); }
	catch (e) { print(label + ": error " + e + "\n"); }
}
function writetext(name, text) {
	local f = file(name, "wb");
	foreach (c in text) f.writen(c, 'b');
	f.close();
}

local f = file("io_scratch.tmp", "wb");
p("typeof file", typeof f);
p("instance of file", f instanceof file);
f.writen(65, 'b');
f.writen(66, 'c');
f.writen(0x4443, 's');
f.writen(10, 'b');
p("tell", f.tell());
p("len", f.len());
f.flush();
f.close();

local r = file("io_scratch.tmp", "rb");
p("len after reopen", r.len());
p("eos at start", r.eos() != null);
p("readn b", r.readn('b'));
p("readn c", r.readn('c'));
p("readn s", r.readn('s'));
p("tell after reads", r.tell());
r.seek(0);
p("seek to start", r.readn('b'));
r.seek(-1, 'e');
p("seek from end", r.readn('b'));
p("eos after the last byte", r.eos() != null);
r.seek(1, 'b');
r.seek(1, 'c');
p("seek from current", r.readn('b'));
r.seek(0, 'e');
err("read past end", function() { r.readn('b'); });
err("invalid format", function() { r.readn('z'); });
r.close();

local w = file("io_scratch.tmp", "wb");
w.writen(-2, 'i');
w.writen(123456789012, 'l');
w.writen(1.5, 'f');
w.writen(0.25, 'd');
w.writen(255, 'b');
w.writen(-1, 'c');
w.writen(65535, 'w');
w.writen(-3, 's');
p("written length", w.len());
w.close();
local rr = file("io_scratch.tmp", "rb");
local vals = [];
foreach (fmt in ['i', 'l', 'f', 'd', 'b', 'c', 'w', 's']) vals.append(rr.readn(fmt));
rr.close();
local out = "";
foreach (v in vals) out += v + " ";
p("widths", out);
local ap = file("io_scratch.tmp", "ab");
ap.writen(1, 'b');
ap.close();
local chk = file("io_scratch.tmp", "rb");
p("append mode", chk.len());
chk.close();
err("cannot open", function() { file("no_such_dir/none.tmp", "rb"); });

// dofile and loadfile
writetext("io_module.tmp", "modvalue <- 41;\nreturn modvalue + 1;\n");
p("dofile", dofile("io_module.tmp"));
p("dofile ran in the root table", ::modvalue);
local lf = loadfile("io_module.tmp");
p("loadfile typeof", typeof lf);
::modvalue = 0;
p("loadfile does not run", ::modvalue);
p("loadfile call", lf());
writetext("io_args.tmp", "return vargv.len();");
p("loaded chunk takes varargs", loadfile("io_args.tmp")(1, 2));
err("dofile missing", function() { dofile("no_such_file.nut"); });
err("loadfile missing", function() { loadfile("no_such_file.nut"); });
writetext("io_bad.tmp", "local = 1;");
err("dofile compile error", function() { dofile("io_bad.tmp"); });
err("loadfile compile error", function() { loadfile("io_bad.tmp"); });
p("writeclosuretofile exists", typeof writeclosuretofile);

// standard streams
p("streams", typeof stdout + " " + typeof stderr + " " + typeof stdin);
print("print then ");
stdout.writen('s', 'b');
stdout.writen('t', 'b');
stdout.writen('\n', 'b');
stdout.flush();
print("after stdout\n");
