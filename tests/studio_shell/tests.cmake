# The window tests drive a virtual X display and start the program, which carries the webview's boot
# probe in the test trees.
kinora_use_x_display(test_studio_shell)
add_dependencies(test_studio_shell kinora-physics)
target_compile_definitions(test_studio_shell PRIVATE
    KINORA_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/studio_shell/lsan.supp")
if(KINORA_TEST_HOOKS)
    target_compile_definitions(test_studio_shell PRIVATE KINORA_TEST_HOOKS)
endif()
