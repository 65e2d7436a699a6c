# kinora_embed_files(<target> FUNCTION <name> BASE <dir> FILES <paths...>): compiles the files into
# <target> as a table of embedded assets returned by `std::span<const webview::EmbeddedAsset> <name>()`.
set(kinora_embed_script ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)
function(kinora_embed_files target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FUNCTION;BASE" "FILES")
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_FUNCTION}.cpp)
    string(REPLACE ";" "|" file_list "${arg_FILES}")
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DBASE=${arg_BASE} -DFUNCTION=${arg_FUNCTION}
                "-DFILES=${file_list}" -P ${kinora_embed_script}
        DEPENDS ${arg_FILES} ${kinora_embed_script}
        COMMENT "Embedding ${arg_FUNCTION}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
