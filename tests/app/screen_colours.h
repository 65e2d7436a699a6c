#pragma once

// What a headless frame would put on the screen, read from its draw data: the colour of the topmost
// solid fill under a point, and whether a text or line of one colour was drawn inside a rectangle.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "gui_kit/types.h"

namespace kinora::test {

inline gui::UnmultipliedRgba rgba_of(ImU32 c) {
    return {static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>((c >> 8) & 0xff),
            static_cast<std::uint8_t>((c >> 16) & 0xff), static_cast<std::uint8_t>((c >> 24) & 0xff)};
}

inline ImU32 im_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

inline bool inside_triangle(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
    auto side = [](ImVec2 p1, ImVec2 p2, ImVec2 q) {
        return (p2.x - p1.x) * (q.y - p1.y) - (p2.y - p1.y) * (q.x - p1.x);
    };
    const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
    const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Calls `f` with the colour of every solid triangle (one colour, one texture coordinate: no glyph) drawn over
// `p` inside its clip rectangle, in drawing order.
template <typename F>
void each_solid_triangle_over(const ImDrawData* data, gui::Point p, F f) {
    const ImVec2 q(p.x, p.y);
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            if (q.x < cmd.ClipRect.x || q.y < cmd.ClipRect.y || q.x >= cmd.ClipRect.z ||
                q.y >= cmd.ClipRect.w)
                continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert& a = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]];
                const ImDrawVert& b = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + 1]];
                const ImDrawVert& c = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + 2]];
                if (a.col != b.col || a.col != c.col) continue;
                if (a.uv.x != b.uv.x || a.uv.x != c.uv.x || a.uv.y != b.uv.y || a.uv.y != c.uv.y) continue;
                if (inside_triangle(q, a.pos, b.pos, c.pos)) f(a.col);
            }
        }
    }
}

// The opaque colour of the last solid triangle drawn over `p`; none when nothing opaque covers it.
inline std::optional<ImU32> colour_at(const ImDrawData* data, gui::Point p) {
    std::optional<ImU32> found;
    each_solid_triangle_over(data, p, [&](ImU32 c) {
        if ((c >> 24) == 0xff) found = c;
    });
    return found;
}

// What the screen shows at `p`, glyphs left out: every solid triangle over it laid over the ones before at
// its alpha, on black.
inline gui::UnmultipliedRgba laid_over(const ImDrawData* data, gui::Point p) {
    double r = 0.0, g = 0.0, b = 0.0;
    each_solid_triangle_over(data, p, [&](ImU32 c) {
        const gui::UnmultipliedRgba f = rgba_of(c);
        const double alpha = f.a / 255.0;
        r = f.r * alpha + r * (1.0 - alpha);
        g = f.g * alpha + g * (1.0 - alpha);
        b = f.b * alpha + b * (1.0 - alpha);
    });
    auto u8 = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {u8(r), u8(g), u8(b), 255};
}

// Whether any vertex of exactly this colour lies inside `r` (text and lines are drawn in their colour).
inline bool draws_colour_in(const ImDrawData* data, const gui::Rect& r, ImU32 colour) {
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col == colour && v.pos.x >= r.left && v.pos.x <= r.right && v.pos.y >= r.top &&
                v.pos.y <= r.bottom)
                return true;
        }
    }
    return false;
}

}  // namespace kinora::test
