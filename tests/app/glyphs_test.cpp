// Every character beyond ASCII that the window's own texts use has a glyph in every face of the atlas:
// the atlas bakes only chosen ranges, and a character outside them draws as a box or a question mark.
// The texts are read from the string literals of the sources that reach the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"

namespace kinora {
namespace {

namespace fs = std::filesystem;

// The contents of the string and character literals of C++ source `text`, comments skipped.
std::vector<std::string> literals(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i);
            if (i == std::string::npos) break;
            i += 2;
        } else if (text[i] == '"' && i > 0 && text[i - 1] == 'R') {
            const size_t open = text.find('(', i);
            const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
            const size_t end = text.find(close, open);
            if (end == std::string::npos) break;
            out.push_back(text.substr(open + 1, end - open - 1));
            i = end + close.size();
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            size_t j = i + 1;
            while (j < n && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            out.push_back(text.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The code points of `utf8` above U+007F.
std::vector<char32_t> non_ascii(const std::string& utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len > 1 && i + static_cast<size_t>(len) <= utf8.size()) {
            char32_t c = b & (0x7F >> len);
            for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            out.push_back(c);
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

TEST(Glyphs, EveryNonAsciiCharacterOfTheWindowsTextsIsInEveryFace) {
    std::map<char32_t, std::string> used;  // character -> a file that uses it
    for (const char* dir : {"app", "canvas", "editor", "presets", "circuit", "circuit_ui", "gui_kit"}) {
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(KINORA_SOURCE_DIR) / "src" / dir)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& lit : literals(text.str())) {
                for (char32_t c : non_ascii(lit)) used.emplace(c, entry.path().filename().string());
            }
        }
    }
    // The scan found the texts: the play button's ▶ and the bin's 🗑 are among them.
    ASSERT_TRUE(used.count(0x25B6) && used.count(0x1F5D1)) << used.size();

    gui::Headless ui;
    ASSERT_EQ(ui.context().font_error(), "");
    for (gui::FontFace face : {gui::FontFace::Proportional, gui::FontFace::Bold, gui::FontFace::Monospace}) {
        for (const auto& [c, file] : used) {
            if (c == 0xFE0F) continue;  // the emoji variation selector is dropped before drawing
            const auto code = c > 0xFFFF ? gui::private_code_for(c) : std::optional<char32_t>(c);
            const bool found = code && ui.glyph({face, 12.0f}, *code).has_value();
            EXPECT_TRUE(found) << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << " of "
                               << file << " in face " << static_cast<int>(face);
        }
    }
}

}  // namespace
}  // namespace kinora
