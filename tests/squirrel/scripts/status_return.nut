// An integer returned by the main chunk is the exit status.
print("returning 3\n");
return 3;
