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

std::string page_source() {
    std::ifstream file(KINORA_SOURCE_DIR "/ui/free_body.js");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string hex(const Color& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

// Every match of `pattern` in the page's module, its groups joined by blanks.
std::vector<std::string> page_rows(const std::string& pattern) {
    const std::string source = page_source();
    const std::regex row(pattern);
    std::vector<std::string> rows;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), row); it != std::sregex_iterator();
         ++it) {
        std::string joined;
        for (size_t g = 1; g < it->size(); ++g) joined += (g > 1 ? " " : "") + (*it)[g].str();
        rows.push_back(joined);
    }
    return rows;
}

// The page draws the diagram from a table of its own (it has no C++): the same members, symbols and
// colours in the same order, or the studio and the classic window draw different diagrams.
TEST(FreeBodyCategories, ThePagesTablesAreTheNativeOnes) {
    ASSERT_FALSE(page_source().empty()) << "ui/free_body.js";
    std::vector<std::string> native;
    for (const FreeBodyCategory& c : kFreeBodyCategories)
        native.push_back(std::string(c.key) + " " + std::string(c.symbol) + " " + hex(c.screen));
    EXPECT_EQ(page_rows(R"re(\[\s*"(\w+)",\s*"(\w+)",\s*"(#[0-9a-fA-F]{6})"\s*\])re"), native);

    std::vector<std::string> components;
    for (const WeightComponent& c : {kWeightNormal, kWeightTangential})
        components.push_back(std::string(c.symbol) + " " + hex(c.dark) + " " + hex(c.light));
    EXPECT_EQ(page_rows(R"re(\[\s*"(\w+)",\s*"(#[0-9a-fA-F]{6})",\s*"(#[0-9a-fA-F]{6})"\s*\])re"),
              components);
}

}  // namespace
}  // namespace kinora
