# A console driver that runs the update command with test settings, and the loopback release service.
add_executable(update_test_driver ${CMAKE_CURRENT_LIST_DIR}/driver/update_test_driver.cpp)
target_compile_options(update_test_driver PRIVATE ${kinora_warnings})
kinora_test_program_options(update_test_driver)
target_link_libraries(update_test_driver PRIVATE kinora_cli)

find_package(LibArchive REQUIRED)
add_dependencies(test_updater update_test_driver)
target_compile_definitions(test_updater PRIVATE KINORA_UPDATE_TEST_DRIVER="$<TARGET_FILE:update_test_driver>")
target_link_libraries(test_updater PRIVATE kinora_test_release_server LibArchive::LibArchive)
