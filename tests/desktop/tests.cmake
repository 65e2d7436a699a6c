# Test trees: the file dialogs can be answered by the environment (see src/desktop/file_dialog.cpp).
if(KINORA_TEST_HOOKS)
    target_compile_definitions(kinora_desktop PRIVATE KINORA_TEST_HOOKS)
endif()
