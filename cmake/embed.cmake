# Files compiled into a target as byte arrays, by one script (embed_files.cmake) in either form:
#   kinora_embed_files(<target> NAMES <names...> FILES <paths...>): one `std::string_view <name>()` per
#       file, in the same order;
#   kinora_embed_files(<target> FUNCTION <name> BASE <dir> FILES <paths...>): a table of the files keyed by
#       "/" and their path under <dir>, returned by `std::span<const webview::EmbeddedAsset> <name>()`.
set(kinora_embed_script ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)
function(kinora_embed_files target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FUNCTION;BASE" "NAMES;FILES")
    string(REPLACE ";" "|" file_list "${arg_FILES}")
    if(arg_NAMES)
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_bytes.cpp)
        string(REPLACE ";" "|" name_list "${arg_NAMES}")
        set(form "-DNAMES=${name_list}")
        set(what "the files of ${target}")
    else()
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_FUNCTION}.cpp)
        set(form -DBASE=${arg_BASE} -DFUNCTION=${arg_FUNCTION})
        set(what ${arg_FUNCTION})
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} ${form} "-DFILES=${file_list}" -P ${kinora_embed_script}
        DEPENDS ${arg_FILES} ${kinora_embed_script}
        COMMENT "Embedding ${what}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
