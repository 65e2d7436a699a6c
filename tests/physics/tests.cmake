# The tests that compare the solver's results on any number of threads hand their runtimes a worker pool.
target_link_libraries(test_physics PRIVATE kinora_tasks)
