# Script mode: writes a C++ source that holds the given files as byte arrays (kinora_embed_files() in
# embed.cmake). Arguments: OUTPUT, FILES (absolute paths separated by "|"), then either NAMES (an accessor
# name per file, separated by "|") or BASE and FUNCTION (the table's accessor).
string(REPLACE "|" ";" FILES "${FILES}")
if(DEFINED NAMES)
    string(REPLACE "|" ";" NAMES "${NAMES}")
else()
    list(SORT FILES)
endif()
set(body "")
set(rows "")
set(index 0)
foreach(path IN LISTS FILES)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # A trailing zero keeps an empty file's array legal; the views leave it out.
    string(APPEND body "alignas(8) const unsigned char kFile${index}[] = {${bytes}0};\n")
    set(view "std::string_view(reinterpret_cast<const char*>(kFile${index}), ${size})")
    if(DEFINED NAMES)
        list(GET NAMES ${index} name)
        string(APPEND rows "std::string_view ${name}() { return ${view}; }\n")
    else()
        file(RELATIVE_PATH key "${BASE}" "${path}")
        string(APPEND rows "    {\"/${key}\", ${view}},\n")
    endif()
    math(EXPR index "${index} + 1")
endforeach()

if(DEFINED NAMES)
    set(text "// Generated at build time; do not edit.
#include <string_view>

namespace {
${body}}  // namespace

namespace kinora {
${rows}}  // namespace kinora
")
else()
    if(index EQUAL 0)
        set(rows "    {\"\", std::string_view()},\n")
    endif()
    set(text "// Generated at build time from the files under ${BASE}; do not edit.
#include <span>

#include \"webview/assets.h\"

namespace {
${body}
const kinora::webview::EmbeddedAsset kTable[] = {
${rows}};
}  // namespace

namespace kinora {
std::span<const webview::EmbeddedAsset> ${FUNCTION}() {
    return std::span<const webview::EmbeddedAsset>(kTable, ${index});
}
}  // namespace kinora
")
endif()
# Rewrite only on change so that an unchanged set of files rebuilds nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
