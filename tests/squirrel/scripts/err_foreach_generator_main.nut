// An uncaught error of a generator that a foreach in the main function steps.
foreach (v in (function() { yield 1; throw "x"; })()) print(v + "\n");
