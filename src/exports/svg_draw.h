#pragma once

// Shared by the SVG document and its arrow sections.

#include <string>
#include <string_view>

#include "model/scene.h"
#include "model/vec2.h"
#include "physics/runtime.h"

namespace kinora {

inline constexpr double kSvgWidth = 1100.0;
inline constexpr double kSvgHeight = 700.0;

// World metres (y up) to pixels (y down) around the fit centre.
struct SvgMap {
    Vec2 centre;
    double scale = 1.0;
    Vec2 px(Vec2 w) const {
        return {(w.x - centre.x) * scale + kSvgWidth / 2, kSvgHeight / 2 - (w.y - centre.y) * scale};
    }
};

// One decimal, correctly rounded; "-0.0" keeps its sign.
std::string svg_num(double v);

// One element line: two spaces, <name, the attributes in order, />. An element with a number that is not
// finite in any attribute is left out.
struct SvgAttr {
    std::string_view name;
    std::string value;
};
void svg_element(std::string& out, std::string_view name, std::initializer_list<SvgAttr> attrs,
                 std::string_view indent = "  ");
void svg_text(std::string& out, std::initializer_list<SvgAttr> attrs, std::string_view content);

void svg_force_arrow(std::string& out, std::string_view color, std::string_view label, Vec2 p1, Vec2 p2);
void svg_applied_forces(std::string& out, const Scene& scene, const SceneRuntime& runtime, const SvgMap& map);
void svg_free_body_arrows(std::string& out, const Scene& scene, const SceneRuntime& runtime,
                          const SvgMap& map, bool show_fbd, bool decompose_weight);

}  // namespace kinora
