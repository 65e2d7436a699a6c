# The stubs' own test calls GLib through them, with nothing of GLib linked, and a library of its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KINORA_LAZY_TEST_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
kinora_link_lazily(test_lazy_link PkgConfig::KINORA_LAZY_TEST_GLIB glib gobject)
if(KINORA_LAZY_LINK)
    target_compile_definitions(test_lazy_link PRIVATE KINORA_LAZY_LINK)
    include(${CMAKE_CURRENT_LIST_DIR}/probe/probe_library.cmake)
endif()
