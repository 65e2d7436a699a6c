# The loopback release service that the updater's tests, the studio's update commands and the classic
# updater window are tested against; each of those areas links it.
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(kinora_test_release_server STATIC ${CMAKE_CURRENT_LIST_DIR}/release_server.cpp)
target_compile_options(kinora_test_release_server PRIVATE ${kinora_warnings})
target_include_directories(kinora_test_release_server PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(kinora_test_release_server PRIVATE KINORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
# Routes are written against the HTTP library's request and reply types.
target_link_libraries(kinora_test_release_server PUBLIC kinora_updater PkgConfig::CPP_HTTPLIB OpenSSL::SSL
                      OpenSSL::Crypto)
