#pragma once
// QUILLSTROKE_API marks the public interface of the client library. The
// shared library is built with every other name hidden, so what carries this
// mark is all that it exports; QUILLSTROKE_LOCAL keeps the private members of
// a marked class out of it.

#define QUILLSTROKE_API __attribute__((visibility("default")))
#define QUILLSTROKE_LOCAL __attribute__((visibility("hidden")))
