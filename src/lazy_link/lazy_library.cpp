#include "lazy_link/lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kinora {

// Global, as if linked: GTK and GLib look some of their own functions up by name in the program's scope.
// Now, not lazily, so that a library too old for its dependencies fails here with a reason.
static void* open_library(LazyLibrary& library, std::string& why) {
    if (void* handle = library.handle.load(std::memory_order_acquire)) return handle;
    void* handle = dlopen(library.soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* reason = dlerror();
        why = reason ? reason : "cannot be loaded";
        return nullptr;
    }
    // A second thread may have opened it too: dlopen counts, and either handle is the same library.
    library.handle.store(handle, std::memory_order_release);
    return handle;
}

Status load_lazy_library(LazyLibrary& library, std::string_view feature) {
    std::string why;
    if (open_library(library, why)) return ok_status();
    return make_error(std::string(feature) + " needs " + library.title + " (Debian package " +
                      library.package + "): " + why);
}

bool lazy_library_loaded(const LazyLibrary& library) {
    void* handle = dlopen(library.soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Nothing sensible can go on when the stub's caller cannot be served; exit rather than crash, without
// running exit handlers that may need the very library.
[[noreturn]] static void fail_first_call(const std::string& message) {
    const std::string line = "error: " + message + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(1);
}

// Called by kinora_lazy_first_call with a stub's slot: the slot, then its library, then its name.
extern "C" void* kinora_lazy_resolve(void** slot) {
    auto& library = *static_cast<LazyLibrary*>(slot[1]);
    const char* name = reinterpret_cast<const char*>(slot + 2);
    std::string why;
    void* handle = open_library(library, why);
    if (!handle)
        fail_first_call(std::string("this mode needs ") + library.title + " (Debian package " +
                        library.package + "): " + why);
    dlerror();
    void* function = dlsym(handle, name);
    if (!function)
        fail_first_call(std::string(library.soname) + " has no function " + name + " (Debian package " +
                        library.package + " is older than the one the program was built with)");
    __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    return function;
}

}  // namespace kinora
