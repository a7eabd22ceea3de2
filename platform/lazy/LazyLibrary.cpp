#include "platform/lazy/LazyLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::atomic<void (*)(const char*, const char*)> failureHandler = nullptr;
// Held while a library's slots are bound.
std::mutex binding;

[[noreturn]] void fail(const char* what, const char* soname, const char* detail) {
    std::fprintf(stderr, "%s %s: %s\n", what, soname, detail);
    if (auto* handler = failureHandler.load()) handler(soname, detail);
    std::abort();
}

}  // namespace

extern "C" void tamarindle_on_lazy_library_failure(void (*handler)(const char* soname, const char* detail)) {
    failureHandler = handler;
}

extern "C" void tamarindle_preload_lazy_library(TamarindleLazyLibrary* library) {
    const std::lock_guard lock(binding);
    if (library->bound) return;
    // Every function of it and of what it loads bound now, once, rather than
    // in each copy as it first calls one.
    void* const handle = ::dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ::dlerror();
        return;
    }
    std::vector<void*> functions(library->count);
    for (std::size_t i = 0; i < library->count; ++i)
        if (!(functions[i] = ::dlsym(handle, library->names[i]))) {
            ::dlerror();
            return;
        }
    for (std::size_t i = 0; i < library->count; ++i) __atomic_store_n(&library->slots[i], functions[i], __ATOMIC_RELEASE);
    library->bound = 1;
}

extern "C" void* tamarindle_bind_lazy_library(TamarindleLazyLibrary* library, std::size_t index) {
    const std::lock_guard lock(binding);
    // A thread that read a slot before another bound the library comes here
    // too, and finds the slot already pointing at the library.
    if (!library->bound) {
        // Kept for the life of the process, and bound as a library linked
        // at start is: each function of it when first called.
        void* const handle = ::dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) fail("Could not load", library->soname, ::dlerror());
        for (std::size_t i = 0; i < library->count; ++i) {
            void* const function = ::dlsym(handle, library->names[i]);
            if (!function) fail("Missing a function of", library->soname, library->names[i]);
            // Read by the generated jumps without the lock: a whole aligned
            // word, written at once.
            __atomic_store_n(&library->slots[i], function, __ATOMIC_RELEASE);
        }
        library->bound = 1;
    }
    return __atomic_load_n(&library->slots[index], __ATOMIC_ACQUIRE);
}
