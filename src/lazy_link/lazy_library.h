#pragma once

#include <atomic>
#include <string_view>

#include "model/result.h"

namespace kinora {

struct LazyLibrary;

// One function of a library that the program calls, as its link stub keeps it (make_stubs.cmake): where
// the stub jumps (at first the code that resolves it), the library, the function's name, and the symbol
// version the build linked against ("" for a library without versions).
struct LazySlot {
    void* function;
    LazyLibrary* library;
    const char* name;
    const char* version;
};

// A shared library that the program does not load at start: its functions are link stubs that load it on
// first use (make_stubs.cmake). One per line of kinora_lazy_library() in the top CMakeLists.txt; the
// generated lazy_link/libraries.h names them kinora::lazy::<name>.
struct LazyLibrary {
    const char* soname;   // what dlopen is given, e.g. "libgtk-3.so.0"
    const char* title;    // what an error calls it, e.g. "GTK 3"
    const char* package;  // the Debian package that installs it
    // The slots of the functions the program calls from it (none when the library is linked as usual).
    LazySlot* slots_begin = nullptr;
    LazySlot* slots_end = nullptr;
    std::atomic<void*> handle{nullptr};
    std::atomic<bool> resolved{false};
};

// Loads the library now, for the feature named (e.g. "the studio"), and resolves every function the
// program calls from it, and from the lazily linked libraries it brought along, in the versions the build
// saw. A mode calls this before it first touches the library, so that a machine without it, or with one
// too old, gets "<feature> needs <title> (Debian package <package>): <reason>" at start instead of an exit
// from inside the first call that finds a function missing.
Status load_lazy_library(LazyLibrary& library, std::string_view feature);

// Whether the library is in the process already (loaded by us or as another library's dependency).
bool lazy_library_loaded(const LazyLibrary& library);

}  // namespace kinora
