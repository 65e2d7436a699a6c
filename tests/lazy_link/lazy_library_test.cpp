// Link stubs: the library loads on the first call, which reaches the real function with every argument
// as the caller passed it, and a library that cannot load is an error naming its package.
#include "lazy_link/lazy_library.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "lazy_link/libraries.h"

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
    // GObject needs GLib, which came with it.
    EXPECT_TRUE(lazy_library_loaded(lazy::glib));
    EXPECT_TRUE(load_lazy_library(lazy::gobject, "the test"));
}

}  // namespace
}  // namespace kinora
