# Script mode: writes a C++ source that holds the given files as byte arrays and a table of them keyed
# by "/" and the path relative to BASE. Arguments: OUTPUT, BASE, FUNCTION (the accessor's name) and
# FILES (absolute paths separated by "|").
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(rows "")
set(index 0)
list(SORT FILES)
foreach(path IN LISTS FILES)
    file(RELATIVE_PATH key "${BASE}" "${path}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "alignas(8) const unsigned char kFile${index}[] = {${bytes}0};\n")
    string(APPEND rows "    {\"/${key}\", std::string_view(reinterpret_cast<const char*>(kFile${index}), ${size})},\n")
    math(EXPR index "${index} + 1")
endforeach()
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
# Rewrite only on change so that an unchanged set of files rebuilds nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
