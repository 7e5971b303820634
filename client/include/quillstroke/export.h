#pragma once
// What every header of the client library includes first: the check that
// the compiler reads C++20, and the marks of the library's interface.
//
// QUILLSTROKE_API marks the public interface of the client library. The
// shared library is built with every other name hidden, so what carries this
// mark is all that it exports; QUILLSTROKE_LOCAL keeps the private members of
// a marked class out of it.

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "Quillstroke's client headers need C++20: compile with -std=c++20 or later (pkg-config --cflags quillstroke-ipc gives it; the CMake target Quillstroke::ipc brings it)"
#endif

#define QUILLSTROKE_API __attribute__((visibility("default")))
#define QUILLSTROKE_LOCAL __attribute__((visibility("hidden")))
