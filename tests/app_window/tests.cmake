# The window tests drive a virtual X display, and lay the same frames out headless to know where a person
# would click.
kinora_use_x_display(test_app_window)
target_link_libraries(test_app_window PRIVATE kinora_app)
add_dependencies(test_app_window kinora-physics)
if(KINORA_TEST_HOOKS)
    target_compile_definitions(test_app_window PRIVATE KINORA_TEST_HOOKS)
endif()
