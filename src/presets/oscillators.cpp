/*
 * Builds seven ready-made scenes about oscillation, balance and free motion: springs, resonance,
 * pendulums, a cradle, a seesaw, projectiles and billiards. Each builder starts a scene, adds
 * bodies with positions worked out by hand or by the small helpers, attaches springs, rods,
 * cables, pins or forces where it needs them, and returns the scene by value. Positions, lengths
 * and anchors depend on each other: many anchors are world points that merely coincide with the
 * face of a drawn body, so moving that body does not move them. A change to one number usually
 * calls for a change to its partner.
 */
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "model/angles.h"
#include "presets/builders.h"
#include "presets/detail/common.h"

namespace kinora {

using namespace presets;

namespace {

Rod new_rod(Scene& scene, std::string label, Anchor a, Anchor b, double length) {
    // The qualified name is needed to reach the library function, because this helper has the same
    // name and hides it from a plain call in here. Callers below get the helper since they pass a
    // scene as the first argument.
    return kinora::new_rod(take_id(scene), std::move(label),
                           {.a = a, .b = b, .length = length, .color = {90, 102, 120}});
}

// A point at distance `length` from the pivot, `deg` degrees to the left of straight down.
Vec2 swung_left(Vec2 pivot, double length, double deg) {
    // For the pivot (-3.2, 6.2), length 3.2 and 40°, the offsets are 3.2·sin 40° ≈ 2.057 and
    // 3.2·cos 40° ≈ 2.451, giving about (-5.257, 3.749). A negative angle would swing to the
    // right.
    const double a = deg * kRadPerDeg;
    return {pivot.x - length * std::sin(a), pivot.y - length * std::cos(a)};
}

// √(dx² + dy²) rather than hypot: the stored rod lengths are this sum's rounding.
double distance(Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

}  // namespace

Scene preset_springs() {
    Scene s = start_scene(4);
    add_ground(s, 18.0);
    add_body(s, {.label = "Ceiling",
                 .shape = BoxShape{10.0, 0.45},
                 .pos = {0.0, 6.8},
                 .flags = kStatic,
                 .color = kSlate});
    const Body m1 = add_body(s, {.label = "m1 (k=40)",
                                 .shape = BoxShape{1.0, 0.8},
                                 .pos = {-3.0, 3.0},
                                 .flags = kLockRotation,
                                 .color = kBlue});
    // The ceiling springs hang from just under the ceiling's lower face (6.575).
    s.springs.push_back(new_spring(take_id(s), "k1",
                                   {.a = WorldAnchor{{-3.0, 6.57}},
                                    .b = on_body(m1, {0.0, 0.4}),
                                    .k = 40.0,
                                    .rest_length = 2.2,
                                    .color = kAmber}));
    const Body m2 = add_body(s, {.label = "m2",
                                 .shape = BoxShape{0.9, 0.7},
                                 .pos = {0.5, 4.4},
                                 .mass = 1.5,
                                 .flags = kLockRotation,
                                 .color = kGreen});
    const Body m3 = add_body(s, {.label = "m3",
                                 .shape = BoxShape{0.9, 0.7},
                                 .pos = {0.5, 2.0},
                                 .mass = 1.5,
                                 .flags = kLockRotation,
                                 .color = kOrange});
    // This spring carries m2 and, through k3, m3 as well, so at rest it bears both weights while
    // k3 bears only the lower one. At the start the lengths are 1.82 and 1.70, so k2 is stretched
    // by 0.22 and k3 by 0.20.
    s.springs.push_back(new_spring(take_id(s), "k2",
                                   {.a = WorldAnchor{{0.5, 6.57}},
                                    .b = on_body(m2, {0.0, 0.35}),
                                    .k = 45.0,
                                    .rest_length = 1.6,
                                    .damping = 0.1,
                                    .color = kAmber}));
    s.springs.push_back(new_spring(take_id(s), "k3",
                                   {.a = on_body(m2, {0.0, -0.35}),
                                    .b = on_body(m3, {0.0, 0.35}),
                                    .k = 30.0,
                                    .rest_length = 1.5,
                                    .damping = 0.1,
                                    .color = {217, 70, 239}}));
    add_body(
        s,
        {.label = "Wall", .shape = BoxShape{0.4, 2.0}, .pos = {3.0, 1.0}, .flags = kStatic, .color = kSlate});
    // At y = 0.4 the block, 0.8 high, rests on y = 0, and with no friction of its own it can slide
    // freely.
    const Body m4 = add_body(s, {.label = "m4",
                                 .shape = BoxShape{1.0, 0.8},
                                 .pos = {6.8, 0.4},
                                 .mu_s = 0.0,
                                 .mu_k = 0.0,
                                 .color = {139, 92, 246}});
    // The spring runs level from the wall's right face, 3.0 + 0.2 = 3.2, to the block's left face
    // at 6.3. Its length of 3.1 is 1.1 over the rest length, so the block is first pulled towards
    // the wall with 25·1.1 = 27.5.
    s.springs.push_back(new_spring(take_id(s), "k4",
                                   {.a = WorldAnchor{{3.2, 0.4}},
                                    .b = on_body(m4, {-0.5, 0.0}),
                                    .k = 25.0,
                                    .rest_length = 2.0,
                                    .color = kAmber}));
    return s;
}

Scene preset_resonance() {
    Scene s = start_scene(5);
    add_ground(s, 18.0);
    add_body(s, {.label = "Shelf",
                 .shape = BoxShape{14.0, 0.35},
                 .pos = {0.0, 3.2},
                 .mu_s = 0.0,
                 .mu_k = 0.0,
                 .flags = kStatic,
                 .color = kBlue});
    // The stiffness for which a 2 kg block oscillates at 0.5 Hz; the second block is driven off that.
    const double omega = 2.0 * std::numbers::pi * 0.5;
    // From k = m·ω² with ω = π, this is 2π² ≈ 19.74. The blocks' mass is not set below, so the
    // tuning holds only as long as new_body gives them 2 kg.
    const double k = 2.0 * (omega * omega);
    struct Driven {
        const char* label;
        double y;
        double frequency_hz;
        Color color;
    };
    // The heights set each block on its track: the shelf's top is at 3.2 + 0.175 = 3.375, plus
    // half a block height of 0.4 gives 3.775, while the second block stands on the ground at 0.4.
    // In the ideal undamped case a sinusoidal force of 6 at 2.3 times the natural frequency moves
    // that block by only (6/19.74)/(2.3² - 1) ≈ 0.07.
    const Driven driven[] = {{"Resonant (f=0.50Hz)", 3.775, 0.5, kOrange},
                             {"Off-Res (f=1.15Hz)", 0.4, 1.15, kBlue}};
    for (const Driven& d : driven) {
        Body block = new_body(take_id(s), d.label, BoxShape{1.1, 0.8}, {0.0, d.y});
        block.mu_s = 0.0;
        block.mu_k = 0.0;
        block.lock_rotation = true;
        block.color = d.color;
        // The scene receives a copy, so every setting of the block has to be made before this
        // line. The local block is used afterwards only for its id and for anchors.
        s.bodies.push_back(block);
        // Anchored 4.95 m left of the block's left face, so the spring starts unstretched.
        s.springs.push_back(new_spring(take_id(s), "k",
                                       {.a = WorldAnchor{{-5.5, d.y}},
                                        .b = on_body(block, {-0.55, 0.0}),
                                        .k = k,
                                        .rest_length = 4.95,
                                        .damping = 0.35,
                                        .color = kAmber}));
        char label[32];
        // Two fixed decimals give "F(0.50Hz)", where std::to_string would print six. The text fits
        // well within 32 characters, and snprintf would cut a longer one rather than overrun the
        // buffer.
        std::snprintf(label, sizeof label, "F(%.2fHz)", d.frequency_hz);
        AppliedForce force =
            new_applied_force(take_id(s), label, {.body_id = block.id, .magnitude = 6.0, .color = kRed});
        // Set before the push, since the scene stores a copy of the force.
        force.frequency_hz = d.frequency_hz;
        s.forces.push_back(force);
    }
    return s;
}

Scene preset_pendulums() {
    Scene s = start_scene(7);
    add_ground(s, 18.0);
    const Vec2 pivot{-3.2, 6.2};
    const Body m1 = add_body(s, {.label = "m1",
                                 .shape = CircleShape{0.42},
                                 .pos = swung_left(pivot, 3.2, 40.0),
                                 .restitution = 0.65,
                                 .color = kBlue});
    // The length must equal the 3.2 used to place m1; otherwise the rod would start stretched or
    // squeezed.
    s.rods.push_back(new_rod(s, "L1", WorldAnchor{pivot}, on_body(m1, {0.0, 0.0}), 3.2));
    const Vec2 pivot2{2.2, 6.2};
    const Body m2 = add_body(s, {.label = "m2",
                                 .shape = CircleShape{0.36},
                                 .pos = {4.09, 5.28461},
                                 .mass = 1.5,
                                 .restitution = 0.65,
                                 .color = kGreen});
    const Body m3 = add_body(s, {.label = "m3",
                                 .shape = CircleShape{0.36},
                                 .pos = {5.49, 3.85641},
                                 .mass = 1.5,
                                 .restitution = 0.65,
                                 .color = kOrange});
    // The positions are rounded decimals, so the lengths are measured from them, about 2.1 for L2
    // and 2.0 for L3. Typing in the round numbers would leave a small error for the solver to
    // correct at the start. L3 begins at the centre of m2, which makes the pair a double pendulum.
    s.rods.push_back(
        new_rod(s, "L2", WorldAnchor{pivot2}, on_body(m2, {0.0, 0.0}), distance(pivot2, m2.pos)));
    s.rods.push_back(
        new_rod(s, "L3", on_body(m2, {0.0, 0.0}), on_body(m3, {0.0, 0.0}), distance(m2.pos, m3.pos)));
    return s;
}

Scene preset_cradle() {
    Scene s = start_scene(8);
    add_ground(s, 18.0);
    add_body(s, {.label = "Frame",
                 .shape = BoxShape{8.0, 0.4},
                 .pos = {0.0, 6.2},
                 .flags = kStatic,
                 .color = kSlate});
    const double rope = 3.5;
    for (int k = 1; k <= 5; ++k) {
        // The spacing of 0.842 is the ball diameter 0.84 plus the gap of 0.002, so the centres run
        // from -1.68 to 1.688. A spacing below 0.84 would make the resting balls overlap.
        const double x = -1.68 + 0.842 * (k - 1);
        const std::string n = std::to_string(k);
        // Only the first ball is pulled out; the others hang at rest 0.002 m apart.
        const Vec2 pos = k == 1 ? swung_left({x, 6.0}, rope, 50.0) : Vec2{x, 2.5};
        const Body ball = add_body(s, {.label = "B" + n,
                                       .shape = CircleShape{0.42},
                                       .pos = pos,
                                       .mass = 1.0,
                                       .mu_s = 0.0,
                                       .mu_k = 0.0,
                                       .restitution = 0.99,
                                       .color = k == 1 ? kOrange : kBlue});
        Cable cable;
        cable.id = take_id(s);
        cable.label = "T" + n;
        // The world point lies on the frame's lower face, 6.2 - 0.2 = 6.0; the rope is not tied to
        // the Frame body itself.
        cable.a = WorldAnchor{{x, 6.0}};
        cable.b = on_body(ball, {0.0, 0.0});
        cable.length = rope;
        cable.color = {100, 112, 130};
        s.cables.push_back(cable);
    }
    return s;
}

Scene preset_seesaw() {
    Scene s = start_scene(9);
    add_ground(s, 18.0);
    // The fulcrum takes part in no collision: only the pin holds the lever.
    add_body(s, {.label = "Fulcrum",
                 .shape = BoxShape{0.6, 1.5},
                 .pos = {0.0, 0.75},
                 .flags = kStatic | kNoCollide,
                 .color = kSlate});
    const Body lever = add_body(s, {.label = "Lever",
                                    .shape = BoxShape{8.0, 0.3},
                                    .pos = {0.0, 1.8},
                                    .mu_s = 0.6,
                                    .mu_k = 0.5,
                                    .color = {180, 122, 70}});
    s.pins.push_back(
        new_pin_joint(take_id(s), "Pivot", {.a = WorldAnchor{{0.0, 1.8}}, .b = on_body(lever, {0.0, 0.0})}));
    // The lever is out of balance: 4·1.5 = 6.0 on the left against 2.5·3.0 = 7.5 on the right, so
    // it tips to the right. The lever's top is at 1.95, where this box rests, while the lighter
    // one starts 0.005 above it. An end of the lever meets the ground at roughly 24.5°, whose
    // tangent of 0.46 is below the friction of 0.6.
    add_body(s, {.label = "4 kg",
                 .shape = BoxShape{1.0, 1.0},
                 .pos = {-1.5, 2.45},
                 .mass = 4.0,
                 .mu_s = 0.6,
                 .mu_k = 0.5,
                 .color = kBlue});
    add_body(s, {.label = "2.5 kg",
                 .shape = BoxShape{0.85, 0.85},
                 .pos = {3.0, 2.38},
                 .mass = 2.5,
                 .mu_s = 0.6,
                 .mu_k = 0.5,
                 .color = kOrange});
    return s;
}

Scene preset_projectiles() {
    Scene s = start_scene(10);
    // The drop and the velocity change further down are worked out for this value, so the three
    // have to be changed together.
    s.settings.gravity = 10.0;
    add_ground(s, 28.0);
    // Each ball is where it is 0.15 s after leaving (−6.5, 0.2) at 11 m/s under g = 10.
    const double t = 0.15;
    const double drop = 0.11249999999999999;  // ½·10·0.15²
    struct Launch {
        int deg;
        Color color;
    };
    const Launch launches[] = {{30, kBlue}, {45, kAmber}, {60, {236, 72, 153}}};
    for (const Launch& l : launches) {
        const double theta = l.deg * kRadPerDeg;
        const Vec2 v{11.0 * std::cos(theta), 11.0 * std::sin(theta)};
        // A reference is needed here because the velocity is set on the stored body; it is used up
        // before the next add_body can move the bodies. For 30° the velocity is (9.526, 5.5), so
        // the ball starts at about (-5.071, 0.9125). The centres are then 0.43 apart, more than
        // the diameter of 0.36, whereas at the launch point all three would coincide.
        Body& ball = add_body(s, {.label = std::to_string(l.deg) + "°",
                                  .shape = CircleShape{0.18},
                                  .pos = {t * v.x + (-6.5), t * v.y + 0.2 - drop},
                                  .mass = 1.0,
                                  .mu_s = 0.25,
                                  .mu_k = 0.2,
                                  .restitution = 0.35,
                                  .color = l.color});
        // After 0.15 s gravity has taken 10·0.15 = 1.5 off the upward speed: the 30° ball goes on
        // with 4.0 instead of 5.5.
        ball.vel = {v.x, v.y - 1.5};
    }
    return s;
}

Scene preset_billiards() {
    Scene s = start_scene(13);
    s.settings.gravity = 0.0;
    // No floor: the cushions alone hold the balls.
    const Color cushion = kBlue;
    // The inner faces lie at x = ±6.1 and at y = -1.0 and 4.0. The side cushions reach from -1.4
    // to 4.4, the outer edges of the other two, so the corners are closed.
    const struct {
        const char* label;
        BoxShape box;
        Vec2 pos;
    } cushions[] = {{"Top Cushion", {13.0, 0.4}, {0.0, 4.2}},
                    {"Bottom Cushion", {13.0, 0.4}, {0.0, -1.2}},
                    {"Left Cushion", {0.4, 5.8}, {-6.3, 1.5}},
                    {"Right Cushion", {0.4, 5.8}, {6.3, 1.5}}};
    for (const auto& c : cushions) {
        add_body(s, {.label = c.label,
                     .shape = c.box,
                     .pos = c.pos,
                     .mu_s = 0.0,
                     .mu_k = 0.0,
                     .restitution = 0.95,
                     .flags = kStatic,
                     .color = cushion});
    }
    // No two balls touch at the start: B2 and B3 are 0.94 apart and each is 0.97 from B1, against
    // a diameter of 0.84. The cue ball travels along y = 1.25, 0.4 below the centre of B1, so it
    // strikes off-centre and drives B1 upwards.
    const struct {
        const char* label;
        Vec2 pos;
        Color color;
    } balls[] = {{"Cue", {-3.8, 1.25}, {241, 245, 249}},
                 {"B1", {0.0, 1.65}, kOrange},
                 {"B2", {0.85, 2.12}, kBlue},
                 {"B3", {0.85, 1.18}, kGreen}};
    for (const auto& b : balls) {
        add_body(s, {.label = b.label,
                     .shape = CircleShape{0.42},
                     .pos = b.pos,
                     .mass = 1.0,
                     .mu_s = 0.0,
                     .mu_k = 0.0,
                     .restitution = 1.0,
                     .color = b.color});
    }
    // The index counts on the four cushions filling places 0 to 3. Adding a ground or another body
    // before the balls would give this velocity to the wrong one.
    s.bodies[4].vel = {6.5, 0.0};  // the cue ball
    return s;
}

}  // namespace kinora
