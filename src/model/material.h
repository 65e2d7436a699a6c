#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/scene.h"

namespace kinora {

// The body materials offered by the agent tools and the classic window, in list order. A new material is
// a new row of kMaterials and a new enumerator before `Count`; every front end lists and applies it from
// there.
enum class Material : uint8_t { Ice, Wood, Steel, Rubber, Concrete, Count };

struct MaterialInfo {
    Material material;       // the row's enumerator, which the table's order must follow
    std::string_view name;   // the agent's word, lower case
    std::string_view label;  // the classic window's button
    double density;          // kg/m², an area density like every density in a scene
    double mu_s;
    double mu_k;
    double restitution;
    Color color;  // given to dynamic bodies only
};

inline constexpr std::array kMaterials = {
    MaterialInfo{Material::Ice, "ice", "Ice", 2.3, 0.0, 0.0, 0.05, {125, 211, 252}},
    MaterialInfo{Material::Wood, "wood", "Wood", 1.25, 0.4, 0.32, 0.2, {180, 122, 70}},
    MaterialInfo{Material::Steel, "steel", "Steel", 7.8, 0.18, 0.14, 0.85, {100, 116, 139}},
    MaterialInfo{Material::Rubber, "rubber", "Rubber", 2.85, 0.85, 0.75, 0.82, {225, 77, 102}},
    MaterialInfo{Material::Concrete, "concrete", "Concrete", 6.0, 0.65, 0.55, 0.05, {108, 120, 134}},
};

// material_info indexes the table by the enumerator: a row for every enumerator, in the enum's order.
static_assert(kMaterials.size() == static_cast<std::size_t>(Material::Count));
static_assert([] {
    for (std::size_t i = 0; i < kMaterials.size(); ++i) {
        if (static_cast<std::size_t>(kMaterials[i].material) != i) return false;
    }
    return true;
}());

inline const MaterialInfo& material_info(Material m) { return kMaterials[static_cast<uint8_t>(m)]; }

}  // namespace kinora
