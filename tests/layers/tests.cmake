# The include lines of src/ against the layers README.md's Layout gives (layers.txt), and the checker
# itself on small trees with wrong includes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME include_layers
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_includes.py ${CMAKE_SOURCE_DIR}/src)
add_test(NAME include_layers_checker
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v check_includes_test
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(include_layers include_layers_checker PROPERTIES LABELS fast)
