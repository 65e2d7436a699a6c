#pragma once

// Shared by the preset builders only.

#include <cstdint>
#include <string>

#include "model/scene.h"

namespace kinora::presets {

inline constexpr Color kSlate = {100, 116, 139};
inline constexpr Color kPulleyGrey = {82, 95, 112};
inline constexpr Color kBlue = {56, 152, 208};
inline constexpr Color kOrange = {234, 112, 52};
inline constexpr Color kGreen = {34, 197, 94};
inline constexpr Color kAmber = {245, 158, 11};
inline constexpr Color kRed = {239, 68, 68};
inline constexpr Color kTyre = {55, 65, 81};

enum BodyFlag : uint8_t { kStatic = 1, kLockRotation = 2, kNoCollide = 4 };

struct BodySpec {
    std::string label;
    BodyShape shape;
    Vec2 pos;
    double mass = 2.0;
    double mu_s = 0.3;
    double mu_k = 0.25;
    double restitution = 0.1;
    uint8_t flags = 0;
    Color color{};
    double angle = 0.0;
};

// Every field of the body is set from the spec; the id comes from the scene.
Body& add_body(Scene& scene, BodySpec spec);

// An empty scene named by the title of the preset with this index.
Scene start_scene(uint8_t index);

// The static floor whose top is the line y = 0.
Body& add_ground(Scene& scene, double width);

const Body& body_by_id(const Scene& scene, uint64_t id);

BodyAnchor on_body(const Body& body, Vec2 local);

}  // namespace kinora::presets
