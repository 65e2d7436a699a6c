# The window tests drive a virtual X display (x_display.cpp is this area's own) and start the program; the
# main-thread tests pump GLib's loop themselves.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KINORA_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(test_webview PRIVATE X11 PkgConfig::KINORA_GLIB)
add_dependencies(test_webview kinora-physics)
target_compile_definitions(test_webview PRIVATE
    KINORA_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/studio_shell/lsan.supp")
# Test trees: the webview layer carries the boot probe the window tests wait on (see src/webview/app.cpp).
if(KINORA_TEST_HOOKS)
    target_compile_definitions(kinora_webview PRIVATE KINORA_TEST_HOOKS)
    target_compile_definitions(test_webview PRIVATE KINORA_TEST_HOOKS)
endif()
