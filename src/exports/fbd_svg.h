#pragma once

#include <string>
#include <string_view>

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// Text for SVG content and attributes: & < > " ' become entities; characters that XML 1.0 does not
// allow (control characters other than tab, LF and CR, U+FFFE, U+FFFF) are dropped.
std::string xml_escape(std::string_view text);

// The standalone 1100 × 700 textbook drawing of the scene at its current state.
std::string export_fbd_svg(const Scene& scene, const SceneRuntime& runtime, bool show_fbd,
                           bool decompose_weight);

}  // namespace kinora
