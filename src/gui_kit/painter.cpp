#include "gui_kit/painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui_kit/internal.h"

namespace kinora::gui {

namespace {

ImDrawList* list_for(Layer layer) {
    switch (layer) {
        case Layer::Window:
            return ImGui::GetWindowDrawList();
        case Layer::Background:
            return ImGui::GetBackgroundDrawList();
        case Layer::Foreground:
            return ImGui::GetForegroundDrawList();
    }
    return ImGui::GetWindowDrawList();
}

Rect bounds(std::span<const Point> points) {
    Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (Point p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

// A glyph one texel wide or high (the "." or "|" of the small sizes) drawn from a larger baked size is
// under a pixel across, and a quad that covers no pixel centre is not drawn at all. Each such side of the
// glyph quads from `first` on becomes the whole pixel its middle lies in, its texels stretched over it.
void keep_thin_glyphs_visible(ImDrawList& list, int first) {
    const int end = list.VtxBuffer.Size;
    if ((end - first) % 4 != 0) return;
    for (int i = first; i < end; i += 4) {
        // Dear ImGui writes each glyph as top-left, top-right, bottom-right, bottom-left.
        ImDrawVert* q = &list.VtxBuffer[i];
        if (q[0].pos.y != q[1].pos.y || q[1].pos.x != q[2].pos.x || q[2].pos.y != q[3].pos.y ||
            q[3].pos.x != q[0].pos.x)
            continue;
        if (q[1].pos.x - q[0].pos.x < 1.0f) {
            const float left = std::floor((q[0].pos.x + q[1].pos.x) / 2.0f);
            q[0].pos.x = q[3].pos.x = left;
            q[1].pos.x = q[2].pos.x = left + 1.0f;
        }
        if (q[3].pos.y - q[0].pos.y < 1.0f) {
            const float top = std::floor((q[0].pos.y + q[3].pos.y) / 2.0f);
            q[0].pos.y = q[1].pos.y = top;
            q[2].pos.y = q[3].pos.y = top + 1.0f;
        }
    }
}

bool whole(float v) { return std::isfinite(v) && v == std::floor(v); }

}  // namespace

// An opaque fill without rounding on whole pixels, within a clip rectangle on whole pixels too, covers the
// very pixels a clear of their intersection does: a software rasteriser clears them for far less than it
// shades a quad. Anything on a fraction of a pixel is shaded as before.
bool fill_by_clearing(ImDrawList& list, Context& ctx, const Rect& r, Color fill) {
    auto* clear = ctx.impl().clear_fill;
    if (!clear || fill.a != 255) return false;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 scale = io.DisplayFramebufferScale;
    const ImVec4 clip = list._ClipRectStack.back();
    for (float v : {r.left, r.right, clip.x, clip.z})
        if (!whole(v * scale.x)) return false;
    for (float v : {r.top, r.bottom, clip.y, clip.w})
        if (!whole(v * scale.y)) return false;
    if (!(r.left < r.right) || !(r.top < r.bottom)) return false;
    list.PushClipRect(to_imgui(r.min()), to_imgui(r.max()), true);
    const ImVec4 cut = list._ClipRectStack.back();
    if (cut.x < cut.z && cut.y < cut.w)
        list.AddCallback(clear, reinterpret_cast<void*>(static_cast<std::uintptr_t>(to_imgui(fill))));
    list.PopClipRect();
    return true;
}

Painter::Painter(Context& ctx, Rect clip, Layer layer) : ctx_(&ctx), clip_(clip), list_(list_for(layer)) {}

void Painter::push_clip() const { list_->PushClipRect(to_imgui(clip_.min()), to_imgui(clip_.max()), true); }
void Painter::pop_clip() const { list_->PopClipRect(); }

void Painter::record(ShapeRecord shape) const {
    if (!ctx_->recording()) return;
    shape.clip = clip_;
    ctx_->record_mut().shapes.push_back(std::move(shape));
}

void Painter::line(Point a, Point b, Stroke stroke) const {
    if (!stroke.visible() || !finite(a) || !finite(b)) return;
    push_clip();
    list_->AddLine(to_imgui(a), to_imgui(b), to_imgui(stroke.color), stroke.width);
    pop_clip();
    // A window keeps no record: building one for each of thousands of shapes a frame costs their copies.
    if (!ctx_->recording()) return;
    ShapeRecord s;
    s.kind = ShapeKind::Line;
    s.points = {a, b};
    s.rect = bounds(s.points);
    s.stroke = stroke;
    record(std::move(s));
}

void Painter::polyline(std::span<const Point> points, Stroke stroke, bool closed) const {
    if (points.size() < 2 || !stroke.visible()) return;
    if (!std::all_of(points.begin(), points.end(), finite)) return;
    std::vector<ImVec2> pts;
    pts.reserve(points.size());
    for (Point p : points) pts.push_back(to_imgui(p));
    push_clip();
    list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imgui(stroke.color),
                       closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke.width);
    pop_clip();
    if (!ctx_->recording()) return;
    ShapeRecord s;
    s.kind = ShapeKind::Polyline;
    s.points.assign(points.begin(), points.end());
    s.rect = bounds(points);
    s.stroke = stroke;
    s.closed = closed;
    record(std::move(s));
}

std::optional<std::pair<double, double>> clip_segment(double ax, double ay, double bx, double by,
                                                      const Rect& r, double margin) {
    const double dx = bx - ax, dy = by - ay;
    double t0 = 0.0, t1 = 1.0;
    auto clip = [&](double p, double q) {  // keeps t where p·t ≤ q
        if (p == 0.0) return q >= 0.0;
        const double t = q / p;
        if (p < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        return t0 <= t1;
    };
    if (!clip(-dx, ax - (r.left - margin)) || !clip(dx, r.right + margin - ax) ||
        !clip(-dy, ay - (r.top - margin)) || !clip(dy, r.bottom + margin - ay))
        return std::nullopt;
    return std::pair{t0, t1};
}

void Painter::dashed_line(Point a, Point b, Stroke stroke, float dash, float gap) const {
    if (!finite(a) || !finite(b) || !(dash > 0.0f) || !(gap >= 0.0f) || !std::isfinite(dash + gap)) return;
    // Worked in doubles from a, over the part of a–b that can show (the clip rectangle widened by the
    // stroke): a frame costs what the view holds, however long the line or far its ends.
    const double ax = a.x, ay = a.y, dx = static_cast<double>(b.x) - ax, dy = static_cast<double>(b.y) - ay;
    const double len = std::hypot(dx, dy);
    if (!(len > 0.0) || !std::isfinite(len)) return;
    const double ux = dx / len, uy = dy / len;
    const auto span = clip_segment(ax, ay, b.x, b.y, clip_, stroke.width + 1.0);
    if (!span || !(span->first < span->second)) return;
    const double t0 = span->first * len, t1 = span->second * len;
    auto at = [&](double t) {
        return Point{static_cast<float>(ax + ux * t), static_cast<float>(ay + uy * t)};
    };
    const double period = static_cast<double>(dash) + gap;
    // Dashes finer than half a pixel read as a line; so do dashes counted from a start so far away that
    // doubles no longer tell one dash from the next.
    if (period < 0.5 || !(t1 / period < 0x1p52)) {
        line(at(t0), at(t1), stroke);
        return;
    }
    // The dash that starts at k × period, for every k whose dash reaches the visible part.
    const double first = std::max(std::floor((t0 - dash) / period), 0.0);
    for (double k = first; k * period < t1; k += 1.0) {
        const double s = k * period, e = std::min(s + dash, len);
        if (e <= t0) continue;
        line(at(std::max(s, t0)), at(std::min(e, t1)), stroke);
    }
}

void Painter::circle(Point center, float radius, Color fill, Stroke stroke) const {
    if (!finite(center) || !(radius > 0.0f) || !std::isfinite(radius)) return;
    // Dear ImGui counts a circle's segments from its radius through an int, which overflows far beyond
    // the screen and then reads outside its table. From 64 px on it takes one segment per sample of its
    // arc table: the same path is built here with that step given, so it never counts.
    constexpr float kCountedBelow = 64.0f;
    const bool large = radius >= kCountedBelow;
    // A circle no part of which reaches the clip rectangle draws nothing.
    const float reach = radius + stroke.width + 1.0f;
    const bool shows = center.x + reach > clip_.left && center.x - reach < clip_.right &&
                       center.y + reach > clip_.top && center.y - reach < clip_.bottom;
    push_clip();
    if (!fill.is_transparent() && shows) {
        if (large) {
            list_->_PathArcToFastEx(to_imgui(center), radius, 0, IM_DRAWLIST_ARCFAST_SAMPLE_MAX, 1);
            list_->_Path.Size--;
            list_->PathFillConvex(to_imgui(fill));
        } else {
            list_->AddCircleFilled(to_imgui(center), radius, to_imgui(fill));
        }
    }
    if (stroke.visible() && shows) {
        if (large) {
            list_->_PathArcToFastEx(to_imgui(center), radius - 0.5f, 0, IM_DRAWLIST_ARCFAST_SAMPLE_MAX, 1);
            list_->_Path.Size--;
            list_->PathStroke(to_imgui(stroke.color), ImDrawFlags_Closed, stroke.width);
        } else {
            list_->AddCircle(to_imgui(center), radius, to_imgui(stroke.color), 0, stroke.width);
        }
    }
    pop_clip();
    if (!ctx_->recording()) return;
    ShapeRecord s;
    s.kind = ShapeKind::Circle;
    s.points = {center};
    s.rect = {center.x - radius, center.y - radius, center.x + radius, center.y + radius};
    s.fill = fill;
    s.stroke = stroke;
    s.radius = radius;
    record(std::move(s));
}

void Painter::rect(Rect r, float rounding, Color fill, Stroke stroke, StrokeAlign align) const {
    if (!finite(r.min()) || !finite(r.max())) return;
    push_clip();
    // Dear ImGui rounds no corner of a rounding of zero or less.
    if (!fill.is_transparent() && (!(rounding <= 0.0f) || !fill_by_clearing(*list_, *ctx_, r, fill)))
        list_->AddRectFilled(to_imgui(r.min()), to_imgui(r.max()), to_imgui(fill), rounding);
    if (stroke.visible()) {
        const Rect s = align == StrokeAlign::Inside ? r.shrink(stroke.width / 2) : r;
        const float round =
            align == StrokeAlign::Inside ? std::max(0.0f, rounding - stroke.width / 2) : rounding;
        list_->AddRect(to_imgui(s.min()), to_imgui(s.max()), to_imgui(stroke.color), round, 0, stroke.width);
    }
    pop_clip();
    if (!ctx_->recording()) return;
    ShapeRecord s;
    s.kind = ShapeKind::Rect;
    s.points = {r.min(), r.max()};
    s.rect = r;
    s.fill = fill;
    s.stroke = stroke;
    s.radius = rounding;
    record(std::move(s));
}

void Painter::convex_polygon(std::span<const Point> points, Color fill, Stroke stroke) const {
    if (points.size() < 3 || !std::all_of(points.begin(), points.end(), finite)) return;
    // Dear ImGui's anti-aliased fill expects clockwise points on screen (y down): the other winding
    // puts the soft fringe inside the shape and shrinks it, so it is turned round here.
    double area2 = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point p = points[i], q = points[(i + 1) % points.size()];
        area2 += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    std::vector<ImVec2> pts;
    pts.reserve(points.size());
    for (Point p : points) pts.push_back(to_imgui(p));
    // The first point stays first: a fill is a fan from it, which also serves shapes with one reflex corner.
    if (area2 < 0.0) std::reverse(pts.begin() + 1, pts.end());
    push_clip();
    if (!fill.is_transparent())
        list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), to_imgui(fill));
    if (stroke.visible()) {
        list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imgui(stroke.color),
                           ImDrawFlags_Closed, stroke.width);
    }
    pop_clip();
    if (!ctx_->recording()) return;
    ShapeRecord s;
    s.kind = ShapeKind::ConvexPolygon;
    s.points.assign(points.begin(), points.end());
    s.rect = bounds(points);
    s.fill = fill;
    s.stroke = stroke;
    s.closed = true;
    record(std::move(s));
}

Point Painter::text_size(std::string_view text, FontSpec font) const { return ctx_->text_size(text, font); }

Rect Painter::text(Point pos, Align2 anchor, std::string_view text, FontSpec font, Color color) const {
    const BakedFont& baked = nearest_font(*ctx_->impl().fonts, font);
    const std::string mapped = map_text(text);
    // Split into lines so that centred and right-aligned text aligns each line, not the block's left edge.
    std::vector<std::string_view> lines;
    {
        std::string_view rest = mapped;
        for (;;) {
            const size_t nl = rest.find('\n');
            lines.push_back(rest.substr(0, nl));
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    const float line_height = font.size;
    std::vector<float> widths;
    float width = 0.0f;
    for (std::string_view l : lines) {
        const float w = baked.font->CalcTextSizeA(font.size, FLT_MAX, -1.0f, l.data(), l.data() + l.size()).x;
        widths.push_back(w);
        width = std::max(width, w);
    }
    const float height = mapped.empty() ? 0.0f : line_height * static_cast<float>(lines.size());
    auto offset = [](Align a, float size) {
        return a == Align::Min ? 0.0f : a == Align::Center ? size / 2 : size;
    };
    const Point top_left{pos.x - offset(anchor.x, width), pos.y - offset(anchor.y, height)};
    const Rect box = Rect::from_min_size(top_left, {width, height});
    if (finite(pos) && !color.is_transparent()) {
        push_clip();
        for (size_t i = 0; i < lines.size(); ++i) {
            const float x = top_left.x + offset(anchor.x, width - widths[i]);
            const float y = top_left.y + line_height * static_cast<float>(i);
            const int first = list_->VtxBuffer.Size;
            list_->AddText(baked.font, font.size, ImVec2(x, y), to_imgui(color), lines[i].data(),
                           lines[i].data() + lines[i].size());
            if (font.size < baked.size) keep_thin_glyphs_visible(*list_, first);
        }
        pop_clip();
    }
    if (!ctx_->recording()) return box;
    ShapeRecord s;
    s.kind = ShapeKind::Text;
    s.points = {pos};
    s.rect = box;
    s.fill = color;
    s.text = std::string(text);
    s.font = font;
    record(std::move(s));
    return box;
}

void Painter::image(TextureId texture, Rect r, Rect uv, Color tint, float rounding) const {
    if (!texture) return;
    push_clip();
    ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.value));
    list_->AddImageRounded(id, to_imgui(r.min()), to_imgui(r.max()), to_imgui(uv.min()), to_imgui(uv.max()),
                           to_imgui(tint), rounding);
    pop_clip();
    if (!ctx_->recording()) return;
    ShapeRecord s;
    s.kind = ShapeKind::Image;
    s.rect = r;
    s.fill = tint;
    s.texture = texture;
    s.radius = rounding;
    record(std::move(s));
}

}  // namespace kinora::gui
