// A memory cap below what the runner itself holds (memory_cap_below_setup.opts): the runner's
// set-up is done before the cap applies, so the script alone meets it and sqrun ends with
// "out of memory" and its failure status instead of aborting.
print("not reached\n");
