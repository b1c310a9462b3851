// A library that only gives the host a module whose folder it searches.
extern "C" __attribute__((visibility("default"))) int testAnchor() { return 1; }
