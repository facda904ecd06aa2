// An uncaught error in the body of a foreach over a temporary: its iterator is not listed.
function f() { foreach (i, v in [1, 2]) { if (i == 1) throw "u"; } } f();
