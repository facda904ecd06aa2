// error() writes to standard error and adds nothing.
print("to stdout\n");
error("to stderr\n");
print("back to stdout\n");
error("no newline");
error("percent %d %s stays\n");
