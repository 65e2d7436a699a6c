# The updater window's states are tested against the loopback release service.
target_link_libraries(test_app PRIVATE kinora_test_release_server)
