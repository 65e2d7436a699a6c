# The official MCP SDK client drives the built executable (its packages come from scripts/setup).
find_program(KINORA_NODE node)
if(KINORA_NODE)
    add_test(NAME mcp_sdk_client COMMAND ${KINORA_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/client/)
    set_tests_properties(mcp_sdk_client PROPERTIES
        ENVIRONMENT "KINORA_EXE=$<TARGET_FILE:kinora-physics>" TIMEOUT 300 LABELS fast)
endif()
