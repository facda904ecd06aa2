// Only integers become the exit status.
print("returning a string\n");
return "7";
