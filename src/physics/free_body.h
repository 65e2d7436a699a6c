#pragma once

// What a free-body diagram draws from a body's report, for the windows and the exported drawing alike:
// the force categories (the report's `applied` is none of them: applied forces are drawn from their own
// records) and the two components of the weight's split.

#include <array>
#include <string_view>

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

struct FreeBodyCategory {
    std::string_view symbol;  // the arrow's label prefix
    std::string_view key;     // the report member's name in the studio's and the agent's body records
    Vec2 BodyReport::*field;
    Color screen;                  // both windows' arrow and legend colour
    std::string_view print_color;  // the exported drawing's, as its SVG text
};

// In drawing order.
inline constexpr std::array<FreeBodyCategory, 7> kFreeBodyCategories = {{
    {"G", "gravity", &BodyReport::gravity, {239, 68, 68}, "#DC2626"},
    {"N", "normal", &BodyReport::normal, {34, 197, 94}, "#16A34A"},
    {"Ff", "friction", &BodyReport::friction, {245, 158, 11}, "#D97706"},
    {"T", "tension", &BodyReport::tension, {168, 85, 247}, "#7C3AED"},
    {"Fe", "elastic", &BodyReport::elastic, {217, 70, 239}, "#C026D3"},
    {"FA", "buoyancy", &BodyReport::buoyancy, {56, 189, 248}, "#0284C7"},
    {"R", "reaction", &BodyReport::reaction, {20, 184, 166}, "#0D9488"},
}};

// A component of the weight's split along what supports the body, and its colours.
struct WeightComponent {
    std::string_view symbol;
    Color dark;   // the windows' on the dark themes
    Color light;  // on the light theme
    std::string_view print_color;
};
inline constexpr WeightComponent kWeightNormal{"Gn", {244, 114, 182}, {219, 39, 119}, "#E11D48"};
inline constexpr WeightComponent kWeightTangential{"Gt", {251, 146, 60}, {234, 88, 12}, "#EA580C"};

// The category of a report member; a member that is none fails to compile.
consteval const FreeBodyCategory& free_body_category(Vec2 BodyReport::*field) {
    for (const FreeBodyCategory& c : kFreeBodyCategories) {
        if (c.field == field) return c;
    }
    throw "not a free-body category";
}

}  // namespace kinora
