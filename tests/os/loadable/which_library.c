/* A library that says which of two builds it is: WHICH is 'a' or 'b'. */
__attribute__((visibility("default"))) char which_library(void) { return WHICH; }
