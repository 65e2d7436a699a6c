#include "physics/free_body.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kinora {
namespace {

// The page draws the diagram from a table of its own (it has no C++): the same members, symbols and
// colours in the same order, or the studio and the classic window draw different diagrams.
TEST(FreeBodyCategories, ThePagesTableIsTheNativeOne) {
    std::ifstream file(KINORA_SOURCE_DIR "/ui/free_body.js");
    ASSERT_TRUE(file) << "ui/free_body.js";
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const std::regex row(R"re(\[\s*"(\w+)",\s*"(\w+)",\s*"(#[0-9a-fA-F]{6})"\s*\])re");
    std::vector<std::string> page;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), row); it != std::sregex_iterator();
         ++it)
        page.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
    std::vector<std::string> native;
    for (const FreeBodyCategory& c : kFreeBodyCategories) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.screen[0], c.screen[1], c.screen[2]);
        native.push_back(std::string(c.key) + " " + std::string(c.symbol) + " " + hex);
    }
    EXPECT_EQ(page, native);
}

}  // namespace
}  // namespace kinora
