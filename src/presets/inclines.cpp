/*
 * Lays out five rope, ramp and pulley scenes whose starting positions already satisfy their
 * constraints, so that nothing jerks into place on the first step. Positions follow from shape
 * sizes: a block rests half its height off a surface, and a hanging strand leaves a pulley one
 * radius from its centre. Bodies come first, since cables, rods, springs and forces name them by
 * id. Changing a size or radius therefore means moving whatever was placed from it, and several of
 * those positions are written as plain numbers.
 */
#include <numbers>

#include "model/geometry.h"
#include "presets/builders.h"
#include "presets/detail/common.h"

namespace kinora {

using namespace presets;

namespace {

// Used for the ramp heights, the slope directions and the tilt of the blocks, which keeps all
// three in agreement.
constexpr double kThirty = std::numbers::pi / 6.0;
constexpr Color kCableColor = {90, 102, 120};

// The rope starts exactly taut.
Cable taut_cable(Scene& scene, Anchor a, Anchor b, std::vector<PulleyWaypoint> pulleys) {
    // Drawn in its own statement because C++ leaves the evaluation order of arguments open, and
    // the scene goes into the same call as the id. The bodies named by the anchors and waypoints
    // must already be in the scene.
    const uint64_t id = take_id(scene);
    return new_cable(
        scene, id, "T",
        {.a = a, .b = b, .pulleys = std::move(pulleys), .color = kCableColor, .fallback_length = 0.0});
}

}  // namespace

// The hanging 2.5 kg outweighs the slope's share of m1, 2 · sin 30° = 1 kg, plus a friction limit
// of 0.15 · 2 · cos 30° ≈ 0.26 kg, so m2 goes down and m1 climbs.
Scene preset_inclined_pulley() {
    Scene s = start_scene(0);
    add_ground(s, 22.0);
    const double base = 7.5;
    const double height = base * std::tan(kThirty);
    // The ramp's origin is the centroid of its triangle, a third of the height above the base, so
    // y = height / 3 sets the base on the floor. With height ≈ 4.33 the origin lies at about 1.44.
    const Body ramp = add_body(s, {.label = "Ramp 30°",
                                   .shape = RampShape{base, height, true},
                                   .pos = {-1.5, height / 3.0},
                                   .mass = 2.0,
                                   .mu_s = 0.15,
                                   .mu_k = 0.12,
                                   .restitution = 0.05,
                                   .flags = kStatic,
                                   .color = kSlate});
    // Placed from the ramp as built: its slope rises to the right, apex at the top of the vertical side.
    const Vec2 along{std::cos(kThirty), std::sin(kThirty)};
    const Vec2 normal{-std::sin(kThirty), std::cos(kThirty)};
    // Corners relative to the centroid: two thirds of the base lie to the left of it and one third
    // to the right, where the vertical side stands.
    const Vec2 apex{base / 3.0, 2.0 * height / 3.0};
    const Vec2 foot{-2.0 * base / 3.0, -height / 3.0};
    const Vec2 mid_slope = (foot + apex) * 0.5;

    // The offset of 0.02 plus the radius 0.38 puts the pulley's upper tangent 0.4 off the slope,
    // the same height as m1's centre, so the rope runs parallel to the slope. Changing the radius
    // or m1's height needs a new offset.
    const Vec2 pulley_pos = ramp.pos + rotate(apex, ramp.angle) + along * 0.5 + normal * 0.02;
    const Body pulley = add_body(s, {.label = "Pulley",
                                     .shape = PulleyShape{0.38},
                                     .pos = pulley_pos,
                                     .mass = 2.0,
                                     .mu_s = 0.3,
                                     .mu_k = 0.25,
                                     .restitution = 0.0,
                                     .flags = kStatic | kLockRotation,
                                     .color = kPulleyGrey});
    // Half the block's height of 0.8 along the normal rests it on the slope, and its angle matches
    // the incline so the whole face touches.
    const Body m1 = add_body(s, {.label = "m1",
                                 .shape = BoxShape{1.2, 0.8},
                                 .pos = ramp.pos + rotate(mid_slope, ramp.angle) - along * 0.4 + normal * 0.4,
                                 .mass = 2.0,
                                 .mu_s = 0.15,
                                 .mu_k = 0.12,
                                 .restitution = 0.1,
                                 .color = kBlue,
                                 .angle = kThirty});
    // One pulley radius to the right, so the rope drops vertically from the rim. The block's left
    // side clears the ramp's vertical face by about 0.35.
    const Body m2 = add_body(s, {.label = "m2",
                                 .shape = BoxShape{0.9, 0.9},
                                 .pos = pulley_pos + Vec2{0.38, -2.3},
                                 .mass = 2.5,
                                 .mu_s = 0.3,
                                 .mu_k = 0.25,
                                 .restitution = 0.1,
                                 .flags = kLockRotation,
                                 .color = kOrange});
    // The rope joins the uphill face of m1 to the top of m2. A waypoint sign of -1 goes with a
    // clockwise turn, here over the top of the pulley.
    s.cables.push_back(taut_cable(s, on_body(m1, {0.6, 0.0}), on_body(m2, {0.0, 0.45}), {{pulley.id, -1.0}}));
    return s;
}

// At g = 9.8 the slope pulls the block down with 14.7 N and the push takes off 8 N. The remaining
// 6.7 N barely exceeds the static limit of 0.25 · 3 · 9.8 · cos 30° ≈ 6.4 N, so a small change to
// mass, push or friction decides whether it slides.
Scene preset_inclined_friction() {
    Scene s = start_scene(1);
    add_ground(s, 22.0);
    const double base = 8.0;
    const double height = base * std::tan(kThirty);
    const Body ramp = add_body(s, {.label = "Ramp 30°",
                                   .shape = RampShape{base, height, false},
                                   .pos = {0.0, height / 3.0},
                                   .mass = 2.0,
                                   .mu_s = 0.25,
                                   .mu_k = 0.2,
                                   .restitution = 0.05,
                                   .flags = kStatic,
                                   .color = kSlate});
    // The slope falls to the right from the apex on the left.
    const Vec2 apex{-base / 3.0, 2.0 * height / 3.0};
    // Unit vectors along and out of the slope; the mirrored ramp flips the horizontal signs used
    // in the scene above.
    const Vec2 down_slope{std::cos(kThirty), -std::sin(kThirty)};
    const Vec2 off_slope{std::sin(kThirty), std::cos(kThirty)};
    // Its centre is 2.2 down the slope from the apex and half its height off the surface. The tilt
    // is negative because this slope falls to the right.
    const Body block =
        add_body(s, {.label = "m = 3 kg",
                     .shape = BoxShape{1.2, 0.8},
                     .pos = ramp.pos + rotate(apex, ramp.angle) + down_slope * 2.2 + off_slope * 0.4,
                     .mass = 3.0,
                     .mu_s = 0.25,
                     .mu_k = 0.2,
                     .restitution = 0.1,
                     .color = kBlue,
                     .angle = -kThirty});
    AppliedForce push;
    push.id = take_id(s);
    push.label = "F";
    push.body_id = block.id;
    push.magnitude = 8.0;
    // cos 150° and sin 150° give (-0.87, 0.5), exactly opposite to down_slope. A ramp with another
    // angle needs another value here.
    push.angle_deg = 150.0;  // up the slope, in world axes
    push.color = kRed;
    s.forces.push_back(push);
    return s;
}

Scene preset_atwood() {
    Scene s = start_scene(2);
    add_ground(s, 18.0);
    add_body(s, {.label = "Ceiling",
                 .shape = BoxShape{8.0, 0.5},
                 .pos = {0.0, 7.25},
                 .flags = kStatic,
                 .color = kSlate});
    const Body pulley = add_body(s, {.label = "Pulley",
                                     .shape = PulleyShape{0.65},
                                     .pos = {0.0, 6.0},
                                     .restitution = 0.0,
                                     .flags = kStatic | kLockRotation,
                                     .color = kPulleyGrey});
    // The blocks hang at x = ±0.65, the pulley's radius, so both strands are vertical. Half widths
    // of 0.45 and 0.5 leave a gap of 0.2 between them and the centre line on the left and 0.15 on
    // the right, enough to pass each other.
    const Body m1 = add_body(s, {.label = "m1",
                                 .shape = BoxShape{0.9, 0.9},
                                 .pos = {-0.65, 3.0},
                                 .mass = 2.0,
                                 .flags = kLockRotation,
                                 .color = kBlue});
    const Body m2 = add_body(s, {.label = "m2",
                                 .shape = BoxShape{1.0, 1.0},
                                 .pos = {0.65, 4.0},
                                 .mass = 3.0,
                                 .flags = kLockRotation,
                                 .color = kOrange});
    s.cables.push_back(taut_cable(s, on_body(m1, {0.0, 0.45}), on_body(m2, {0.0, 0.5}), {{pulley.id, -1.0}}));
    return s;
}

Scene preset_movable_pulley() {
    Scene s = start_scene(3);
    add_ground(s, 18.0);
    add_body(s, {.label = "Support",
                 .shape = BoxShape{8.0, 0.45},
                 .pos = {0.5, 7.2},
                 .flags = kStatic,
                 .color = kSlate});
    const Vec2 movable_pos{-0.6, 3.6};
    const double radius = 0.55;
    const Body movable = add_body(s, {.label = "Movable",
                                      .shape = PulleyShape{radius},
                                      .pos = movable_pos,
                                      .mass = 0.4,
                                      .restitution = 0.0,
                                      .flags = kLockRotation,
                                      .color = {217, 138, 48}});
    const Body load = add_body(s, {.label = "M = 4 kg",
                                   .shape = BoxShape{1.1, 1.1},
                                   .pos = {-0.6, 1.9},
                                   .mass = 4.0,
                                   .flags = kLockRotation,
                                   .color = kBlue});
    Rod hook;
    hook.id = take_id(s);
    hook.label = "Hook";
    hook.a = on_body(movable, {0.0, 0.0});
    hook.b = on_body(load, {0.0, 0.55});
    // Equals the starting distance from the pulley's centre at 3.6 to the load's top at 1.9 + 0.55
    // = 2.45, so the rod begins without strain.
    hook.length = 1.15;
    hook.color = {90, 95, 105};
    s.rods.push_back(hook);
    // The fixed pulley stands two radii right of the movable one; the counterweight hangs under its right
    // edge.
    const double fixed_x = movable_pos.x + 2.0 * radius;
    const Body fixed = add_body(s, {.label = "Fixed",
                                    .shape = PulleyShape{radius},
                                    .pos = {fixed_x, 6.2},
                                    .restitution = 0.0,
                                    .flags = kStatic | kLockRotation,
                                    .color = kPulleyGrey});
    const Body counter = add_body(s, {.label = "m = 2.6 kg",
                                      .shape = BoxShape{0.9, 0.9},
                                      .pos = {fixed_x + radius, 4.0},
                                      .mass = 2.6,
                                      .flags = kLockRotation,
                                      .color = kOrange});
    // The rope comes down at x = -1.15 to the left rim of the movable pulley, passes under it
    // counterclockwise (1), rises at x = -0.05 to the left rim of the fixed one, and goes over it
    // clockwise (-1) to the counterweight at x = 1.05. Every strand is vertical, and the order of
    // the waypoints is the order along the rope.
    s.cables.push_back(taut_cable(s, WorldAnchor{{-1.15, 6.97}}, on_body(counter, {0.0, 0.45}),
                                  {{movable.id, 1.0}, {fixed.id, -1.0}}));
    return s;
}

Scene preset_table_pulley() {
    Scene s = start_scene(6);
    add_ground(s, 20.0);
    add_body(s, {.label = "Table",
                 .shape = BoxShape{9.0, 0.6},
                 .pos = {-2.0, 3.7},
                 .mu_s = 0.15,
                 .mu_k = 0.12,
                 .flags = kStatic,
                 .color = kSlate});
    // Stands on the table's left end: its bottom is at the table top, y = 4, and its right face at
    // x = -6.1 is where the spring is fixed.
    add_body(s, {.label = "Wall",
                 .shape = BoxShape{0.4, 2.2},
                 .pos = {-6.3, 5.1},
                 .flags = kStatic,
                 .color = kSlate});
    const Body m1 = add_body(s, {.label = "m1",
                                 .shape = BoxShape{1.2, 0.9},
                                 .pos = {-2.2, 4.45},
                                 .mass = 3.0,
                                 .mu_s = 0.15,
                                 .mu_k = 0.12,
                                 .color = kBlue});
    // Starts relaxed: from x = -6.1 to m1's left face at -2.2 - 0.6 = -2.8 is 3.3, the rest
    // length. Only the pull of m2 stretches it.
    s.springs.push_back(new_spring(take_id(s), "k = 20",
                                   {.a = WorldAnchor{{-6.1, 4.45}},
                                    .b = on_body(m1, {-0.6, 0.0}),
                                    .k = 20.0,
                                    .rest_length = 3.3,
                                    .damping = 0.3,
                                    .color = kAmber}));
    // The left rim at 2.95 - 0.45 = 2.5 meets the table's end, and the top at 4.45 is level with
    // m1's centre, which keeps the rope horizontal.
    const Vec2 pulley_pos{2.95, 4.0};
    const double radius = 0.45;
    const Body pulley = add_body(s, {.label = "Pulley",
                                     .shape = PulleyShape{radius},
                                     .pos = pulley_pos,
                                     .restitution = 0.0,
                                     .flags = kStatic | kLockRotation,
                                     .color = kPulleyGrey});
    // Hangs under the right rim at x = 3.4, so its left side at 2.95 stays clear of the table's
    // end at 2.5.
    const Body m2 = add_body(s, {.label = "m2",
                                 .shape = BoxShape{0.9, 0.9},
                                 .pos = {pulley_pos.x + radius, 2.2},
                                 .mass = 2.5,
                                 .flags = kLockRotation,
                                 .color = kOrange});
    s.cables.push_back(taut_cable(s, on_body(m1, {0.6, 0.0}), on_body(m2, {0.0, 0.45}), {{pulley.id, -1.0}}));
    return s;
}

}  // namespace kinora
