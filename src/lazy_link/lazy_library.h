#pragma once

#include <atomic>
#include <string_view>

#include "model/result.h"

namespace kinora {

// A shared library that the program does not load at start: its functions are link stubs that load it on
// first use (make_stubs.cmake). One per line of kinora_lazy_library() in the top CMakeLists.txt; the
// generated lazy_link/libraries.h names them kinora::lazy::<name>.
struct LazyLibrary {
    const char* soname;   // what dlopen is given, e.g. "libgtk-3.so.0"
    const char* title;    // what an error calls it, e.g. "GTK 3"
    const char* package;  // the Debian package that installs it
    std::atomic<void*> handle{nullptr};
};

// Loads the library now, for the feature named (e.g. "the studio"). A mode calls this before it first
// touches the library, so that a machine without it gets "<feature> needs <title> (Debian package
// <package>): <reason>" instead of an exit from inside the first call.
Status load_lazy_library(LazyLibrary& library, std::string_view feature);

// Whether the library is in the process already (loaded by us or as another library's dependency).
bool lazy_library_loaded(const LazyLibrary& library);

}  // namespace kinora
