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

}  // namespace kinora::gui
