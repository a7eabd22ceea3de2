#pragma once

#include <cstddef>

// A system library that the program loads the first time one of its
// functions is called rather than when the program starts: of the hundred
// and forty libraries the desktop program would load at start, most serve a
// conversion, which most starts never run, and loading them took longer than
// everything else the start does.
//
// Each such library is linked as an object generated from a list of the
// functions the program calls (cmake/LazyLibrary.cmake): a function of the
// same name that jumps through a slot, and a slot that first leads to
// tamarindle_bind_lazy_library(). That loads the library, points every slot
// of it at the library's own function and answers the one called, so the
// call goes on with its arguments untouched. A library that cannot be loaded,
// or lacks a function, ends the program with a message: the program cannot go
// on with a call it cannot make, as it could not start without the library
// before.
extern "C" {

// The layout the generated object lays out; read only here.
struct TamarindleLazyLibrary {
    const char* soname;
    const char* const* names;
    void** slots;
    std::size_t count;
    // Whether the slots point at the library yet; under the binding's lock.
    std::size_t bound;
};

// Called by the generated object only, with every argument register saved.
void* tamarindle_bind_lazy_library(TamarindleLazyLibrary* library, std::size_t index);

// Loads the library now, where it can be, with every function of it and of
// the libraries it loads bound, and points its slots at its functions: a
// process that starts copies of itself for its work loads and binds it once
// for them all. A library that cannot be loaded, or lacks a
// function, is left for its first call to report. Each library's layout is
// named after its target (tamarindle_lazy_exiv2, tamarindle_lazy_poppler_glib).
void tamarindle_preload_lazy_library(TamarindleLazyLibrary* library);

// Tells `handler` (from any thread, once) the name of a library that cannot be
// loaded or lacks a function, and the loader's words, just before that ends
// the process: an engine worker passes them on to the program, which names
// the library to the user.
void tamarindle_on_lazy_library_failure(void (*handler)(const char* soname, const char* detail));
}
