// Link stubs: the library loads on the first call, which reaches the real function with every argument
// as the caller passed it, and a library that cannot load, or lacks a function the program calls, is an
// error naming its package when a mode loads it.
#include "lazy_link/lazy_library.h"

#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "lazy_link/libraries.h"

#ifdef KINORA_LAZY_LINK
// The test's own library (probe/probe_library.cpp), called through stubs made from its full build.
extern "C" {
extern kinora::LazySlot __start_kinora_lazy_slots_probe[] __attribute__((weak, visibility("hidden")));
extern kinora::LazySlot __stop_kinora_lazy_slots_probe[] __attribute__((weak, visibility("hidden")));
kinora::LazyLibrary kinora_lazy_library_probe{
    "", "Kinora Probe", "kinora-probe", __start_kinora_lazy_slots_probe, __stop_kinora_lazy_slots_probe};
int kinora_probe_sum(int a, int b);
int kinora_probe_twice(int a);
}
#endif

namespace kinora {
namespace {

// GLib is not linked into this program, only its stubs: each test runs in a process of its own, so the
// first call here is the first in the process.
TEST(LinkStubs, FirstCallLoadsTheLibraryAndKeepsEveryArgument) {
#ifdef KINORA_LAZY_LINK
    EXPECT_FALSE(lazy_library_loaded(lazy::glib));
#endif
    // Six integer registers, all eight vector registers and more on the stack, through a variadic call
    // whose vector-register count travels in %al.
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "%d %d %d %d %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %s %ld", 1, -2, 3, 40000,
                  0.5, 1.25, -2.5, 3.75, 4.0, 5.5, 6.25, 7.125, 8.5, 9.75, "tail", 123456789L);
    gchar* text =
        g_strdup_printf("%d %d %d %d %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %s %ld", 1, -2, 3,
                        40000, 0.5, 1.25, -2.5, 3.75, 4.0, 5.5, 6.25, 7.125, 8.5, 9.75, "tail", 123456789L);
    EXPECT_STREQ(text, expected);
    EXPECT_TRUE(lazy_library_loaded(lazy::glib));
    // A double comes back in %xmm0 from a function resolved on this call.
    EXPECT_DOUBLE_EQ(g_ascii_strtod("2.718281828", nullptr), 2.718281828);
    // The second call of a stub goes straight to the function.
    gchar* again = g_strdup_printf("%s-%d", "again", 7);
    EXPECT_STREQ(again, "again-7");
    g_free(again);
    g_free(text);
}

TEST(LinkStubs, AStubTakenAsAPointerCallsTheRealFunction) {
    // GLib frees each element through the pointer it was given: our stub's address.
    GSList* list = nullptr;
    list = g_slist_prepend(list, g_strdup("one"));
    list = g_slist_prepend(list, g_strdup("two"));
    EXPECT_EQ(g_slist_length(list), 2u);
    g_slist_free_full(list, g_free);
}

TEST(LoadLazyLibrary, AMissingLibraryNamesThePackage) {
    LazyLibrary missing{"libkinora-no-such-library.so.7", "No Such Library 7", "libkinora-no-such-7"};
    const Status loaded = load_lazy_library(missing, "the test");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
              "the test needs No Such Library 7 (Debian package libkinora-no-such-7): "
              "libkinora-no-such-library.so.7: cannot open shared object file: No such file or "
              "directory");
    EXPECT_FALSE(lazy_library_loaded(missing));
}

TEST(LoadLazyLibrary, AnInstalledLibraryLoadsOnceAndStays) {
    ASSERT_TRUE(load_lazy_library(lazy::gobject, "the test"));
    EXPECT_TRUE(lazy_library_loaded(lazy::gobject));
    // GObject needs GLib, which came with it: the functions called from GLib are resolved with it.
    EXPECT_TRUE(lazy_library_loaded(lazy::glib));
#ifdef KINORA_LAZY_LINK
    EXPECT_TRUE(lazy::glib.resolved);
    ASSERT_NE(lazy::glib.slots_begin, lazy::glib.slots_end);
    for (const LazySlot* slot = lazy::glib.slots_begin; slot != lazy::glib.slots_end; ++slot)
        EXPECT_EQ(slot->function, dlsym(RTLD_DEFAULT, slot->name)) << slot->name;
#endif
    EXPECT_TRUE(load_lazy_library(lazy::gobject, "the test"));
}

#ifdef KINORA_LAZY_LINK
// Loads one build of the probe library in a process of its own, as a mode starting, and calls both of its
// functions when it loaded: "sum 8, twice 14", or the error.
std::string start_with_probe(const std::string& build) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string path = std::string(KINORA_LAZY_PROBE_DIR) + "/" + build + "/libkinora_probe.so.1";
        kinora_lazy_library_probe.soname = path.c_str();
        const Status loaded = load_lazy_library(kinora_lazy_library_probe, "the test");
        const std::string text = loaded ? "sum " + std::to_string(kinora_probe_sum(5, 3)) + ", twice " +
                                              std::to_string(kinora_probe_twice(7))
                                        : loaded.error();
        (void)!::write(fds[1], text.data(), text.size());
        _exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status) + ": " + out;
    return out;
}
#endif

// A library without a function the program calls, or with it only in an older version (whose sum took its
// arguments the other way round), is refused when the mode starts, naming the package, before any call.
TEST(LoadLazyLibrary, ALibraryLackingAFunctionIsRefusedAtStart) {
#ifndef KINORA_LAZY_LINK
    GTEST_SKIP() << "the libraries are linked as usual";
#else
    const std::string needs = "the test needs Kinora Probe (Debian package kinora-probe): ";
    const std::string older = ", so the installed one is older than the program needs";
    EXPECT_EQ(start_with_probe("full"), "sum 8, twice 14");
    EXPECT_EQ(start_with_probe("lacking"),
              needs + KINORA_LAZY_PROBE_DIR +
                  "/lacking/libkinora_probe.so.1 has no function kinora_probe_twice "
                  "of version KINORA_PROBE_1" +
                  older);
    EXPECT_EQ(start_with_probe("old"), needs + KINORA_LAZY_PROBE_DIR +
                                           "/old/libkinora_probe.so.1 has no function kinora_probe_sum of "
                                           "version KINORA_PROBE_2" +
                                           older);
#endif
}

}  // namespace
}  // namespace kinora
