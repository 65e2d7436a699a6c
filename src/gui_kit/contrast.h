#pragma once

// How far apart two colours read: the relative luminance and contrast ratio of the usual accessibility
// rule (sRGB, 0.2126 R + 0.7152 G + 0.0722 B of the linearised channels), and a text colour moved just
// far enough to be read on a background.
#include "gui_kit/types.h"

namespace kinora::gui {

// 0 for black to 1 for white; alpha is ignored (the colour is taken as opaque).
double relative_luminance(Color c);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrast_ratio(Color a, Color b);
// `top` (premultiplied, any alpha) laid over the opaque `bottom`.
Color composite(Color top, Color bottom);
// `text` unchanged when it reaches `ratio` against the opaque `background`; otherwise the same colour mixed
// towards black on a light background (towards white on a dark one) just far enough, at the text's alpha.
Color readable_on(Color text, Color background, double ratio = 4.5);
// What anti-aliased text shows of its colour at its strongest pixel: small text's stems fall across pixel
// edges, so no pixel of it is wholly covered (10.5 px text reaches about 0.89 of its colour, 13 px about
// 0.94). A text colour is chosen for what that pixel shows.
inline constexpr double kTextPeakCoverage = 0.8;
// `text` unchanged when its strongest pixels (`kTextPeakCoverage` of it over `background`) reach `ratio`;
// otherwise moved as `readable_on` moves it, just far enough for those pixels.
Color readable_text_on(Color text, Color background, double ratio = 4.5);

}  // namespace kinora::gui
