/*
 * Builds the pieces the presets share: bodies made from specs, titled scenes, a floor, and anchors
 * that refer to bodies by id and so stay valid when the body list moves its elements.
 */
#include "presets/detail/common.h"

#include <utility>

#include "presets/registry.h"

namespace kinora::presets {

// The returned reference points into scene.bodies and may dangle once another body is added, so a
// caller sets fields at once or keeps a copy.
Body& add_body(Scene& scene, BodySpec spec) {
    Body body = new_body(take_id(scene), std::move(spec.label), std::move(spec.shape), spec.pos);
    body.angle = spec.angle;
    body.mass = spec.mass;
    body.mu_s = spec.mu_s;
    body.mu_k = spec.mu_k;
    body.restitution = spec.restitution;
    body.is_static = (spec.flags & kStatic) != 0;
    body.lock_rotation = (spec.flags & kLockRotation) != 0;
    // Inverted, so flags of 0 give a body that moves, turns and collides.
    body.collidable = (spec.flags & kNoCollide) == 0;
    body.color = spec.color;
    scene.bodies.push_back(std::move(body));
    return scene.bodies.back();
}

Scene start_scene(uint8_t index) {
    Scene scene = empty_scene();
    scene.name = std::string(preset_title(index));
    return scene;
}

Body& add_ground(Scene& scene, double width) {
    return add_body(scene, {.label = "Ground",
                            .shape = BoxShape{width, 0.8},
                            .pos = {0.0, -0.4},
                            .mass = 2.0,
                            .mu_s = 0.35,
                            .mu_k = 0.3,
                            .restitution = 0.0,
                            .flags = kStatic,
                            .color = kSlate});
}

// The id must belong to a body of the scene, since the lookup result is dereferenced directly.
const Body& body_by_id(const Scene& scene, uint64_t id) { return *find_body(scene, id); }

BodyAnchor on_body(const Body& body, Vec2 local) { return BodyAnchor{body.id, local}; }

}  // namespace kinora::presets
