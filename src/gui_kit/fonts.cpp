#include "gui_kit/fonts.h"

#include <fcntl.h>
#include <stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "gui_kit/internal.h"

namespace kinora::gui {

namespace {

constexpr char32_t kPrivateBase = 0xE000;

// Characters beyond U+FFFF that the program's texts use (tool tips, buttons, menus), plus a few that
// such texts commonly need. New ones go at the end so the stand-ins of the others keep their codes.
const std::vector<char32_t> kWideSymbols = {
    0x1F50C,  // 🔌
    0x1F4C8,  // 📈
    0x1F4E5,  // 📥
    0x1F446,  // 👆
    0x1F5D1,  // 🗑
    0x1F4A1,  // 💡
    0x1F311,  // 🌑
    0x1F4D0,  // 📐
    0x1F525,  // 🔥
    0x1F50B,  // 🔋
    0x1F4BE,  // 💾
    0x1F4C2,  // 📂
    0x1F4CA,  // 📊
    0x1F527,  // 🔧
    0x1F50D,  // 🔍
    0x1F4A7,  // 💧
    0x1F30A,  // 🌊
    0x1F3AF,  // 🎯
    0x1F4C9,  // 📉
    0x1F4E4,  // 📤
    0x1F4CB,  // 📋
    0x1F504,  // 🔄
    0x1F517,  // 🔗
    0x1F4CF,  // 📏
};

// The 16-bit ranges baked for every face: Latin-1, Greek, dashes and quotes to U+205E, super- and
// subscripts, then the symbols the texts use (arrows, maths, media keys, dingbats). Kept to what is used:
// every glyph is baked once per face and size, and baking is part of the start-up time.
const ImWchar kRanges[] = {
    0x0020, 0x00FF, 0x0152, 0x0153, 0x0391, 0x03C9, 0x1D62, 0x1D62, 0x2010, 0x205E, 0x2070, 0x209F,
    0x20AC, 0x20AC, 0x2122, 0x2122, 0x2190, 0x21BB, 0x21C4, 0x21C4, 0x21E7, 0x21E7, 0x2208, 0x2208,
    0x2211, 0x221E, 0x2220, 0x2220, 0x2227, 0x222B, 0x223F, 0x223F, 0x2248, 0x2248, 0x2260, 0x2265,
    0x2299, 0x2299, 0x22C5, 0x22C5, 0x2300, 0x2328, 0x23CF, 0x23CF, 0x23E9, 0x23FA, 0x2500, 0x2503,
    0x25A0, 0x25FF, 0x2600, 0x2606, 0x2610, 0x2612, 0x261D, 0x261D, 0x2630, 0x2630, 0x263C, 0x263C,
    0x2690, 0x26A1, 0x26AA, 0x26AB, 0x26D4, 0x26D4, 0x2705, 0x2705, 0x270E, 0x2718, 0x2728, 0x2728,
    0x2753, 0x2757, 0x2795, 0x2797, 0x27A1, 0x27A1, 0x27B0, 0x27B0, 0x27F2, 0x27F3, 0x29C9, 0x29C9,
    0x2B05, 0x2B0D, 0x2B1B, 0x2B1C, 0x2B50, 0x2B55, 0x2C7C, 0x2C7C, 0xFFFD, 0xFFFD, 0,
};

// Pictographs of the BMP that the texts use beside words (⚓ Make Fixed, ⚙ Add Motor, ⚡ Circuit Lab, ➰
// Connect Belt, ⏸ Pause, ...). The fonts draw them at their own whims, some no bigger than a lower-case
// letter, so they are drawn like the wide symbols: from Symbola, at the text's size.
const std::vector<char32_t> kPictographs = {
    0x2600,  // ☀
    0x2693,  // ⚓
    0x2699,  // ⚙
    0x26A1,  // ⚡
    0x270E,  // ✎
    0x27B0,  // ➰
    0x23ED,  // ⏭
    0x23EE,  // ⏮
    0x23F8,  // ⏸
    0x23F9,  // ⏹
    0x2B07,  // ⬇
};

// kRanges less the pictographs, which the atlas gets as glyphs of their own.
const ImWchar* text_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<ImWchar> out;
        for (const ImWchar* r = kRanges; r[0] != 0; r += 2) {
            char32_t from = r[0];
            for (char32_t c = r[0]; c <= r[1]; ++c) {
                if (std::find(kPictographs.begin(), kPictographs.end(), c) == kPictographs.end()) continue;
                if (c > from)
                    out.insert(out.end(), {static_cast<ImWchar>(from), static_cast<ImWchar>(c - 1)});
                from = c + 1;
            }
            if (from <= r[1]) out.insert(out.end(), {static_cast<ImWchar>(from), r[1]});
        }
        out.push_back(0);
        return out;
    }();
    return ranges.data();
}

// Adds a face from one of our font files without the copy ImGui 1.86 makes of data it does not own
// (a copy of Symbola's 3 MB per baked size was most of the start-up). The atlas is told it owns the data
// so it reads it in place, then told it does not, so it never frees it: the files outlive its use.
ImFont* add_font_in_place(ImFontAtlas& atlas, const MappedFile& file, float size, ImFontConfig cfg,
                          const ImWchar* ranges) {
    cfg.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFontFromMemoryTTF(file.data(), static_cast<int>(file.size()), size, &cfg, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct PendingGlyph {
    int rect_id = 0;
    const stbtt_fontinfo* source = nullptr;
    int glyph = 0;
    float scale = 1.0f;
};

// A symbol's picture at the text's size: its ink 0.9 of the pixel size high (at most 1.25 wide), centred on
// the middle of the face's capitals, in the text's colour. Line-art symbols (a hand, a wastebasket, a tray)
// drawn at the fonts' own smaller sizes read as grey boxes; their ink is strengthened too (see below).
struct SymbolGlyph {
    float scale = 1.0f;
    int w = 1, h = 1;
    float offset_x = 0.0f, offset_y = 0.0f, advance = 0.0f;
};

SymbolGlyph symbol_glyph(const stbtt_fontinfo& source, int glyph, float size, float cap_middle) {
    SymbolGlyph out;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    out.scale = stbtt_ScaleForPixelHeight(&source, size);
    if (stbtt_GetGlyphBox(&source, glyph, &x0, &y0, &x1, &y1) && x1 > x0 && y1 > y0)
        out.scale =
            std::min(0.9f * size / static_cast<float>(y1 - y0), 1.25f * size / static_cast<float>(x1 - x0));
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    stbtt_GetGlyphBitmapBox(&source, glyph, out.scale, out.scale, &bx0, &by0, &bx1, &by1);
    out.w = std::max(1, bx1 - bx0);
    out.h = std::max(1, by1 - by0);
    const float side = std::round(0.08f * size);
    out.offset_x = side;
    out.offset_y = std::round(cap_middle - static_cast<float>(out.h) / 2.0f);
    out.advance = static_cast<float>(out.w) + 2.0f * side;
    return out;
}

}  // namespace

std::optional<MappedFile> MappedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    void* data = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (data == MAP_FAILED) return std::nullopt;
    return MappedFile(data, static_cast<size_t>(st.st_size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) munmap(data_, size_);
}

const std::vector<char32_t>& wide_symbols() { return kWideSymbols; }

std::optional<char32_t> private_code_for(char32_t c) {
    auto it = std::find(kWideSymbols.begin(), kWideSymbols.end(), c);
    if (it == kWideSymbols.end()) return std::nullopt;
    return kPrivateBase + static_cast<char32_t>(it - kWideSymbols.begin());
}

std::string map_text(std::string_view utf8) {
    // Fast path: only 4-byte sequences (beyond U+FFFF) and U+FE0F (EF B8 8F) change.
    bool needs = false;
    for (unsigned char ch : utf8) {
        if (ch >= 0xF0 || ch == 0xEF) {
            needs = true;
            break;
        }
    }
    if (!needs) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 >= 0xF0 && b0 < 0xF8) {
            if (i + 4 <= utf8.size()) {
                const char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) |
                                   (static_cast<char32_t>(utf8[i + 1] & 0x3F) << 12) |
                                   (static_cast<char32_t>(utf8[i + 2] & 0x3F) << 6) |
                                   static_cast<char32_t>(utf8[i + 3] & 0x3F);
                if (auto code = private_code_for(c)) {
                    append_utf8(out, *code);
                    i += 4;
                    continue;
                }
            }
        } else if (b0 == 0xEF && i + 3 <= utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xB8 &&
                   static_cast<unsigned char>(utf8[i + 2]) == 0x8F) {
            i += 3;  // U+FE0F, the emoji variation selector
            continue;
        }
        out += utf8[i];
        ++i;
    }
    return out;
}

namespace {

const char* face_name(FontFace face) {
    switch (face) {
        case FontFace::Proportional:
            return "proportional";
        case FontFace::Bold:
            return "bold";
        case FontFace::Monospace:
            return "monospace";
    }
    return "";
}

bool same_config(const FontConfig& a, const FontConfig& b) {
    return a.proportional_sizes == b.proportional_sizes && a.bold_sizes == b.bold_sizes &&
           a.monospace_sizes == b.monospace_sizes && a.proportional_path == b.proportional_path &&
           a.bold_path == b.bold_path && a.monospace_path == b.monospace_path &&
           a.symbol_path == b.symbol_path;
}

std::shared_ptr<FontAtlas> build_atlas(const FontConfig& config) {
    auto result = std::make_shared<FontAtlas>();
    ImFontAtlas& atlas = result->atlas;
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    const std::string* paths[3] = {&config.proportional_path, &config.bold_path, &config.monospace_path};
    const std::vector<float>* sizes[3] = {&config.proportional_sizes, &config.bold_sizes,
                                          &config.monospace_sizes};
    int file_index[3] = {-1, -1, -1};
    for (int f = 0; f < 3; ++f) {
        if (auto data = MappedFile::open(*paths[f])) {
            result->files.push_back(std::move(*data));
            file_index[f] = static_cast<int>(result->files.size()) - 1;
        } else {
            result->error = "cannot read the font " + *paths[f];
        }
    }
    int symbol_index = -1;
    if (auto data = MappedFile::open(config.symbol_path)) {
        result->files.push_back(std::move(*data));
        symbol_index = static_cast<int>(result->files.size()) - 1;
    } else if (result->error.empty()) {
        result->error = "cannot read the font " + config.symbol_path;
    }
    // Reserve only after all files are in: the atlas keeps pointers into them.
    std::vector<stbtt_fontinfo> infos(result->files.size());
    for (size_t i = 0; i < result->files.size(); ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(result->files[i].data());
        if (!stbtt_InitFont(&infos[i], bytes, stbtt_GetFontOffsetForIndex(bytes, 0))) {
            result->error = "a font file is not a TrueType font";
        }
    }

    std::vector<PendingGlyph> pending;
    for (int f = 0; f < 3; ++f) {
        for (float size : *sizes[f]) {
            ImFont* font = nullptr;
            if (file_index[f] >= 0) {
                ImFontConfig cfg;
                cfg.OversampleH = 1;
                cfg.OversampleV = 1;
                cfg.PixelSnapH = false;
                std::snprintf(cfg.Name, sizeof cfg.Name, "DejaVu %s %.1f",
                              face_name(static_cast<FontFace>(f)), size);
                auto& file = result->files[static_cast<size_t>(file_index[f])];
                font = add_font_in_place(atlas, file, size, cfg, text_ranges());
                if (font && symbol_index >= 0) {
                    ImFontConfig merge;
                    merge.MergeMode = true;
                    merge.OversampleH = 1;
                    merge.OversampleV = 1;
                    add_font_in_place(atlas, result->files[static_cast<size_t>(symbol_index)], size, merge,
                                      text_ranges());
                }
            }
            if (!font) {
                ImFontConfig cfg;
                cfg.SizePixels = size;
                font = atlas.AddFontDefault(&cfg);
            }
            result->fonts.push_back({static_cast<FontFace>(f), size, font});

            // The symbols: the wide ones at their private-use codes, the pictographs at their own; from
            // Symbola, else from the face.
            if (file_index[f] < 0) continue;
            const stbtt_fontinfo& face_info = infos[static_cast<size_t>(file_index[f])];
            const float face_scale = stbtt_ScaleForPixelHeight(&face_info, size);
            int ascent = 0, descent = 0, gap = 0;
            stbtt_GetFontVMetrics(&face_info, &ascent, &descent, &gap);
            // The baseline where Dear ImGui puts the face's own glyphs: its ascent rounded up (plus one,
            // floored), the glyphs then shifted by that rounded ascent.
            const float font_ascent = std::round(std::floor(static_cast<float>(ascent) * face_scale + 1.0f));
            int hx0 = 0, hy0 = 0, hx1 = 0, hy1 = 0;
            const int capital = stbtt_FindGlyphIndex(&face_info, 'H');
            const float cap = capital && stbtt_GetGlyphBox(&face_info, capital, &hx0, &hy0, &hx1, &hy1)
                                  ? static_cast<float>(hy1) * face_scale
                                  : 0.7f * size;
            auto add_symbol = [&](char32_t c, ImWchar code) {
                const stbtt_fontinfo* source = nullptr;
                int glyph = 0;
                if (symbol_index >= 0) {
                    source = &infos[static_cast<size_t>(symbol_index)];
                    glyph = stbtt_FindGlyphIndex(source, static_cast<int>(c));
                }
                if (glyph == 0) {
                    source = &face_info;
                    glyph = stbtt_FindGlyphIndex(source, static_cast<int>(c));
                }
                if (glyph == 0) return;
                const SymbolGlyph g = symbol_glyph(*source, glyph, size, font_ascent - cap / 2.0f);
                const int id = atlas.AddCustomRectFontGlyph(font, code, g.w, g.h, g.advance,
                                                            ImVec2(g.offset_x, g.offset_y));
                pending.push_back({id, source, glyph, g.scale});
            };
            for (size_t k = 0; k < kWideSymbols.size(); ++k)
                add_symbol(kWideSymbols[k], static_cast<ImWchar>(kPrivateBase + k));
            for (char32_t c : kPictographs) add_symbol(c, static_cast<ImWchar>(c));
        }
    }

    if (!atlas.Build()) {
        result->error = "the font atlas could not be built";
        return result;
    }
    unsigned char* pixels = nullptr;
    int tex_w = 0, tex_h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &tex_w, &tex_h);
    for (const PendingGlyph& g : pending) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(g.rect_id);
        if (!rect || !rect->IsPacked()) continue;
        unsigned char* cell = pixels + rect->Y * tex_w + rect->X;
        stbtt_MakeGlyphBitmap(g.source, cell, rect->Width, rect->Height, tex_w, g.scale, g.scale, g.glyph);
        // Strokes a pixel thin come out half covered and grey: their coverage is raised (1.6 times, or
        // more where even the densest pixel falls short of full ink) so they read in the text's colour.
        int peak = 1;
        for (int y = 0; y < rect->Height; ++y)
            for (int x = 0; x < rect->Width; ++x)
                peak = std::max(peak, static_cast<int>(cell[y * tex_w + x]));
        const int gain = std::max(8 * 256 / 5, 255 * 256 / peak);  // in 256ths
        for (int y = 0; y < rect->Height; ++y)
            for (int x = 0; x < rect->Width; ++x) {
                unsigned char& a = cell[y * tex_w + x];
                a = static_cast<unsigned char>(std::min(255, a * gain / 256));
            }
    }
    return result;
}

}  // namespace

std::shared_ptr<FontAtlas> shared_font_atlas(const FontConfig& config) {
    static std::mutex mutex;
    static std::vector<std::pair<FontConfig, std::shared_ptr<FontAtlas>>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [cfg, atlas] : cache) {
        if (same_config(cfg, config)) return atlas;
    }
    std::shared_ptr<FontAtlas> built = build_atlas(config);
    cache.emplace_back(config, built);
    return built;
}

const BakedFont& nearest_font(const FontAtlas& atlas, const FontSpec& spec) {
    const BakedFont* best = &atlas.fonts.front();
    float best_score = 1e30f;
    for (const BakedFont& f : atlas.fonts) {
        // A baked size at or just above the wanted one scales down cleanly; another face is a last resort.
        float score = std::fabs(f.size - spec.size) + (f.size < spec.size ? 0.01f : 0.0f);
        if (f.face != spec.face) score += 1000.0f;
        if (score < best_score) {
            best_score = score;
            best = &f;
        }
    }
    return *best;
}

}  // namespace kinora::gui
