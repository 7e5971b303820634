// A loadable module for the runtime's tests that exports no factory.

extern "C" __attribute__((visibility("default"))) int QuillstrokeSomethingElse() { return 42; }
