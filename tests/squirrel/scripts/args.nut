// Command-line arguments after the file name arrive in vargv as strings.
print(vargv.len() + "\n");
foreach (i, a in vargv) print(i + ": " + a + " (" + typeof a + ")\n");
