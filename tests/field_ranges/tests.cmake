# Every front end's edit path in one program: the classic Inspector, the studio's commands and the agent.
target_link_libraries(test_field_ranges PRIVATE kinora_app kinora_studio kinora_mcp kinora_editor)
