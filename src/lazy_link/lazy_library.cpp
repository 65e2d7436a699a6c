#include "lazy_link/lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lazy_link/libraries.h"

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

// The function in the version the build linked against: a library may keep an older function of the same
// name for old programs, and one without the version may not be the function the caller was built for.
static void* find_function(void* handle, const LazySlot& slot) {
    dlerror();
    return slot.version[0] != '\0' ? dlvsym(handle, slot.name, slot.version) : dlsym(handle, slot.name);
}

static std::string missing_function(const LazyLibrary& library, const LazySlot& slot) {
    std::string text = std::string(library.soname) + " has no function " + slot.name;
    if (slot.version[0] != '\0') text += std::string(" of version ") + slot.version;
    return text;
}

// Every slot of the library now, or the reason for the first that cannot be served.
static Status resolve_all(LazyLibrary& library, void* handle) {
    if (library.resolved.load(std::memory_order_acquire)) return ok_status();
    for (LazySlot* slot = library.slots_begin; slot != library.slots_end; ++slot) {
        void* function = find_function(handle, *slot);
        if (!function) return make_error(missing_function(library, *slot));
        __atomic_store_n(&slot->function, function, __ATOMIC_RELEASE);
    }
    library.resolved.store(true, std::memory_order_release);
    return ok_status();
}

static Error needs(const LazyLibrary& library, std::string_view feature, const std::string& why) {
    return make_error(std::string(feature) + " needs " + library.title + " (Debian package " +
                      library.package + "): " + why);
}

static Status load_and_resolve(LazyLibrary& library, std::string_view feature) {
    std::string why;
    void* handle = open_library(library, why);
    if (!handle) return needs(library, feature, why);
    if (Status st = resolve_all(library, handle); !st)
        return needs(library, feature, st.error() + ", so the installed one is older than the program needs");
    return ok_status();
}

Status load_lazy_library(LazyLibrary& library, std::string_view feature) {
    if (Status st = load_and_resolve(library, feature); !st) return st;
    // What came along as its dependencies (GLib with GTK, GTK with the web engine) is called from the same
    // mode: resolved now too, not at its first call.
    for (LazyLibrary* other : lazy::all) {
        if (other == &library || other->resolved.load(std::memory_order_acquire) ||
            !lazy_library_loaded(*other))
            continue;
        if (Status st = load_and_resolve(*other, feature); !st) return st;
    }
    return ok_status();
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

// Called by kinora_lazy_first_call with a stub's slot, for a library that no mode loaded first.
extern "C" void* kinora_lazy_resolve(LazySlot* slot) {
    LazyLibrary& library = *slot->library;
    std::string why;
    void* handle = open_library(library, why);
    if (!handle)
        fail_first_call(std::string("this mode needs ") + library.title + " (Debian package " +
                        library.package + "): " + why);
    void* function = find_function(handle, *slot);
    if (!function)
        fail_first_call(missing_function(library, *slot) + " (Debian package " + library.package +
                        " is older than the one the program was built with)");
    __atomic_store_n(&slot->function, function, __ATOMIC_RELEASE);
    return function;
}

}  // namespace kinora
