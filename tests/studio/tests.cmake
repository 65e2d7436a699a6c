# The update commands are tested against the loopback release service.
target_link_libraries(test_studio PRIVATE kinora_test_release_server)
