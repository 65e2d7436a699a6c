#include "canvas/labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>

#include "canvas/annotations.h"

namespace kinora {

using gui::Point;
using gui::Rect;

namespace {

// Labels closer than this read as touching.
constexpr float kGap = 1.0f;
// Spots tried per frame in all: a crowded scene (hundreds of free-body diagrams) costs a bounded time and
// its last labels only try their own spot.
constexpr int kSearchBudget = 6000;
// Labels laid out per frame: a canvas holds a few hundred that read; past this many on it, the rest (in
// rank order) are left out unmeasured, however many the scene would show.
constexpr int kLabelBudget = 3000;
// No label reaches further from its centre than this per byte of its text (and its box's margin): one
// centred further off the canvas is left out before it is measured.
constexpr float kReachPerByte = 20.0f, kReachOfBox = 40.0f;

bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.right + kGap && b.left < a.right + kGap && a.top < b.bottom + kGap &&
           b.top < a.bottom + kGap;
}

// The rectangles taken so far, bucketed by 64 px cells of the canvas.
class Occupancy {
public:
    explicit Occupancy(const Rect& bounds) : bounds_(bounds) {
        cols_ = cells_across(bounds.width());
        rows_ = cells_across(bounds.height());
        cells_.resize(static_cast<size_t>(cols_) * static_cast<size_t>(rows_));
    }

    // Most spots tried in a crowd are taken: the search stops at the first rectangle in the way.
    bool free(const Rect& r) const {
        const int x0 = column(r.left - kGap), x1 = column(r.right + kGap);
        for (int y = row(r.top - kGap); y <= row(r.bottom + kGap); ++y)
            for (int x = x0; x <= x1; ++x)
                for (int i : cells_[static_cast<size_t>(y * cols_ + x)])
                    if (overlap(r, rects_[static_cast<size_t>(i)])) return false;
        return true;
    }

    void take(const Rect& r) {
        const int index = static_cast<int>(rects_.size());
        rects_.push_back(r);
        visit_mut(r, [&](std::vector<int>& cell) { cell.push_back(index); });
    }

private:
    static constexpr float kCell = 64.0f;

    static int cells_across(float extent) {
        if (!(extent > 0.0f)) return 1;
        return gui::clamped_integer(std::ceil(extent / kCell), 1, 256);
    }
    int column(float x) const {
        const float f = std::floor((x - bounds_.left) / kCell);
        return gui::clamped_integer(f, 0, cols_ - 1);
    }
    int row(float y) const {
        const float f = std::floor((y - bounds_.top) / kCell);
        return gui::clamped_integer(f, 0, rows_ - 1);
    }
    template <typename F>
    void visit_mut(const Rect& r, F f) {
        for (int y = row(r.top - kGap); y <= row(r.bottom + kGap); ++y)
            for (int x = column(r.left - kGap); x <= column(r.right + kGap); ++x)
                f(cells_[static_cast<size_t>(y * cols_ + x)]);
    }

    Rect bounds_;
    int cols_ = 1, rows_ = 1;
    std::vector<std::vector<int>> cells_;
    std::vector<Rect> rects_;
};

// Moves `r` inside `bounds` (2 px in) where it fits; a label too big for the canvas keeps its place.
Rect kept_inside(Rect r, const Rect& bounds) {
    auto shift = [](float lo, float hi, float min, float max) {
        if (hi - lo > max - min) return 0.0f;
        if (lo < min) return min - lo;
        if (hi > max) return max - hi;
        return 0.0f;
    };
    const float dx = shift(r.left, r.right, bounds.left + 2.0f, bounds.right - 2.0f);
    const float dy = shift(r.top, r.bottom, bounds.top + 2.0f, bounds.bottom - 2.0f);
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The spots a label of `size` tries, as offsets from its own, nearest first: along its arrow, then up and
// down by its height, then aside by its width, then further out.
std::vector<Point> candidate_offsets(Point size, Point along) {
    std::vector<Point> out{{0.0f, 0.0f}};
    const bool slides = along.x != 0.0f || along.y != 0.0f;
    const float v = size.y + 2.0f * kGap + 1.0f;
    const float h = size.x / 2.0f + 6.0f, wide = size.x + 2.0f * kGap + 1.0f;
    // Along its arrow by up to twice its own extent that way.
    const float extent =
        std::fabs(along.x) * (size.x + 2.0f * kGap) + std::fabs(along.y) * (size.y + 2.0f * kGap);
    if (slides)
        for (float t : {8.0f, 0.5f * extent, extent, 1.5f * extent, 2.0f * extent})
            if (t >= 8.0f) out.push_back(along * t);
    for (int k = 1; k <= 2; ++k) {
        out.push_back({0.0f, -v * static_cast<float>(k)});
        out.push_back({0.0f, v * static_cast<float>(k)});
    }
    if (slides)
        for (float t : {0.5f * extent, extent})
            for (float s : {-1.0f, 1.0f}) out.push_back(along * std::max(t, 8.0f) + Point{0.0f, s * v});
    for (float s : {1.0f, -1.0f}) {
        out.push_back({s * h, 0.0f});
        out.push_back({s * wide, 0.0f});
        out.push_back({s * h, -v});
        out.push_back({s * h, v});
    }
    for (int k = 3; k <= 5; ++k) {
        out.push_back({0.0f, -v * static_cast<float>(k)});
        out.push_back({0.0f, v * static_cast<float>(k)});
    }
    for (float s : {1.0f, -1.0f}) {
        out.push_back({s * wide, -v});
        out.push_back({s * wide, v});
        out.push_back({s * wide, -2.0f * v});
        out.push_back({s * wide, 2.0f * v});
    }
    return out;
}

// Further spots for a label that must show, offered to `take` nearest first until it takes one: rings
// around its own spot, each a label height further out, in sixteen directions.
template <typename Take>
bool take_wider_spot(Point size, Take take) {
    static const std::array<Point, 16> kDirections = [] {
        std::array<Point, 16> out;
        for (int i = 0; i < 16; ++i) {
            const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 8.0f;
            out[static_cast<size_t>(i)] = {std::cos(a), std::sin(a)};
        }
        return out;
    }();
    const float v = size.y + 2.0f * kGap + 1.0f, h = size.x / 2.0f + 2.0f * kGap;
    for (int k = 1; k <= 6; ++k)
        for (Point d : kDirections)
            if (take(Point{d.x * (h + v * static_cast<float>(k)), d.y * v * static_cast<float>(k + 1)}))
                return true;
    return false;
}

}  // namespace

void CanvasLabels::add(std::string text, gui::Color color, Point centre, Point along, LabelRank rank) {
    entries_.push_back({std::move(text), color, centre, along, rank, true, {}});
}

void CanvasLabels::add_plain(std::string text, gui::Color color, Point centre, gui::FontSpec font,
                             LabelRank rank) {
    entries_.push_back({std::move(text), color, centre, {}, rank, false, font});
}

void CanvasLabels::keep_clear(Rect r) { clear_.push_back(r); }

bool CanvasLabels::clear_of_kept(const Rect& r) const {
    return std::none_of(clear_.begin(), clear_.end(), [&](const Rect& k) { return overlap(r, k); });
}

std::vector<Rect> CanvasLabels::paint(const gui::Painter& painter, const CanvasPalette& palette) {
    const Rect bounds = painter.clip_rect();
    Occupancy taken(bounds);
    for (const Rect& r : clear_) taken.take(r);
    std::vector<size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries_[a].rank > entries_[b].rank; });
    std::vector<Rect> drawn;
    int budget = kSearchBudget;
    int labels = kLabelBudget;
    for (size_t index : order) {
        const Entry& e = entries_[index];
        if (!std::isfinite(e.centre.x) || !std::isfinite(e.centre.y)) continue;
        const float per_byte = std::max(kReachPerByte, 1.5f * e.font.size);
        const float reach = kReachOfBox + per_byte * static_cast<float>(e.text.size());
        if (e.rank < LabelRank::Pointer && !bounds.shrink(-reach).contains(e.centre)) continue;
        if (e.rank < LabelRank::Selection && labels <= 0) continue;
        --labels;
        const Point size = e.boxed ? label_box_size(painter, e.text) : painter.text_size(e.text, e.font);
        const Rect own = Rect::from_center_size(e.centre, size);
        // Off the canvas: nothing to lay out (and nothing to pull into view), except what follows the
        // pointer, which is shown whole however near the edge the pointer is.
        if (bounds.intersect(own).empty() && e.rank < LabelRank::Pointer) continue;
        std::optional<Rect> spot;
        // Takes the spot at `offset` from the label's own where it is free.
        auto take = [&](Point offset) {
            const Rect r = kept_inside(Rect::from_center_size(e.centre + offset, size), bounds);
            if (taken.free(r)) spot = r;
            return spot.has_value();
        };
        const std::vector<Point> offsets =
            budget > 0 ? candidate_offsets(size, e.along) : std::vector<Point>{{0.0f, 0.0f}};
        for (Point offset : offsets) {
            --budget;
            if (take(offset)) break;
        }
        if (!spot && e.rank == LabelRank::Name) take_wider_spot(size, take);
        if (!spot && e.rank >= LabelRank::Name) spot = kept_inside(own, bounds);
        if (!spot) continue;
        taken.take(*spot);
        drawn.push_back(*spot);
        if (e.boxed) {
            paint_label(painter, e.text, e.color, palette, spot->center());
        } else {
            painter.text(spot->center(), gui::kCenterCenter, e.text, e.font, e.color);
        }
    }
    entries_.clear();
    clear_.clear();
    return drawn;
}

}  // namespace kinora
