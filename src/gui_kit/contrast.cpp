/*
 * Measures how far apart two colours read and shifts a text colour until it passes a contrast
 * test. Both public adjusters hand `moved_until` a predicate, and it searches for the smallest
 * shift that satisfies it. They differ in what the predicate measures: the candidate colour
 * itself, or its blend with the background.
 */
#include "gui_kit/contrast.h"

#include <algorithm>
#include <cmath>

namespace kinora::gui {

namespace {

double linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    // Channel 10 (0.039) takes the straight segment, 11 (0.043) the power curve.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double f) {
    // The subtraction is done in int, so `b` below `a` gives a negative step; `f` must stay within
    // 0 to 1.
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
}

}  // namespace

double relative_luminance(Color c) {
    const UnmultipliedRgba u = c.a == 255 ? UnmultipliedRgba{c.r, c.g, c.b, 255} : unmultiply(c);
    return 0.2126 * linear(u.r) + 0.7152 * linear(u.g) + 0.0722 * linear(u.b);
}

double contrast_ratio(Color a, Color b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color composite(Color top, Color bottom) {
    // Premultiplied: result = top + bottom × (1 − alpha of top).
    auto over = [&](std::uint8_t t, std::uint8_t b) {
        // The cap keeps a sum past 255 from wrapping round to a dark value.
        return static_cast<std::uint8_t>(std::min(255L, t + std::lround(b * (255 - top.a) / 255.0)));
    };
    return Color::rgb(over(top.r, bottom.r), over(top.g, bottom.g), over(top.b, bottom.b));
}

namespace {

// The least mix of `text` towards black or white (whichever reads better on `background`) for which
// `reads` holds, at the text's alpha.
template <typename Reads>
Color moved_until(Color text, Color background, Reads reads) {
    const UnmultipliedRgba u =
        text.a == 255 ? UnmultipliedRgba{text.r, text.g, text.b, 255} : unmultiply(text);
    const Color opaque = Color::rgb(u.r, u.g, u.b);
    if (reads(opaque)) return text;
    // Towards whichever end reads better on this background; the least mix that reaches the ratio.
    const bool darken =
        contrast_ratio(Color::black(), background) >= contrast_ratio(Color::white(), background);
    // The ends tie at a background luminance near 0.18, so grey 128 (about 0.22) already darkens.
    const std::uint8_t end = darken ? 0 : 255;
    auto mixed = [&](double f) { return Color::rgb(mix(u.r, end, f), mix(u.g, end, f), mix(u.b, end, f)); };
    double lo = 0.0, hi = 1.0;
    // `hi` moves only to mixes that passed, so if none does it stays at 1.0, pure black or white,
    // which may still miss the ratio.
    for (int i = 0; i < 16; ++i) {
        const double f = (lo + hi) / 2.0;
        (reads(mixed(f)) ? hi : lo) = f;
    }
    const Color c = mixed(hi);
    return text.a == 255 ? c : Color::from_unmultiplied(c.r, c.g, c.b, text.a);
}

}  // namespace

Color readable_on(Color text, Color background, double ratio) {
    return moved_until(text, background, [&](Color c) { return contrast_ratio(c, background) >= ratio; });
}

Color readable_text_on(Color text, Color background, double ratio) {
    return moved_until(text, background, [&](Color c) {
        const Color b = Color::rgb(background.r, background.g, background.b);
        // Black on white is judged as grey 51, about 12.6 rather than 21.
        const Color seen = Color::rgb(mix(b.r, c.r, kTextPeakCoverage), mix(b.g, c.g, kTextPeakCoverage),
                                      mix(b.b, c.b, kTextPeakCoverage));
        return contrast_ratio(seen, background) >= ratio;
    });
}

}  // namespace kinora::gui
