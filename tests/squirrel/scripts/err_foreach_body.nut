// An uncaught error in a foreach body: the hidden iterator is out of scope there.
function f() { foreach (i, v in [1, 2]) { if (i == 1) throw "u"; } } f();
