#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using testing::add_body;
using testing::add_cable;
using testing::gravity_scene;
using testing::on;
using testing::world;

// A rope from a world point down under a free pulley, up over a fixed pulley and down to a heavier
// counterweight, with no ground: the counterweight falls and hauls the free pulley up past the line of the
// rope, over the rope's anchor, until it flies off. Nothing of that may add energy: the rope only ever
// pulls, and its catches are inelastic. A rotation-locked pulley lets the rope slide over it; a free one is
// turned by the rope that grips it, which divides the rope into segments at it.
TEST(MovablePulley, RisingPastItsRopeLineAddsNoEnergy) {
    struct Case {
        double anchor_y;
        bool collidable;
        bool turns;
    };
    std::vector<Case> cases = {{10.5, true, false}, {11.0, true, false},  {11.5, true, false},
                               {12.0, true, false}, {11.0, false, false}, {12.0, false, false}};
    for (double y = 10.5; y <= 12.0; y += 0.25) {
        for (bool collidable : {true, false}) cases.push_back({y, collidable, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("anchor at y = " + std::to_string(c.anchor_y) +
                     (c.collidable ? "" : ", pulleys pass through") +
                     (c.turns ? ", the free pulley turns" : ", the free pulley does not turn"));
        Scene s = gravity_scene();
        Body& free = add_body(s, PulleyShape{0.55}, {0, 7}, 3);
        free.lock_rotation = !c.turns;
        free.collidable = c.collidable;
        const uint64_t free_id = free.id;
        Body& fixed = add_body(s, PulleyShape{0.55}, {1, 10}, 2, true);
        fixed.collidable = c.collidable;
        const uint64_t fixed_id = fixed.id;
        Body& weight = add_body(s, BoxShape{0.9, 0.9}, {1.55, 7}, 2.6);
        weight.lock_rotation = true;
        add_cable(s, world({-0.5, c.anchor_y}), on(weight, {0, 0.45}), {{free_id, 1.0}, {fixed_id, -1.0}});
        SceneRuntime rt = new_scene_runtime();
        physics_step(s, rt, 1.0 / 60);
        ASSERT_TRUE(rt.e0);
        const double e0 = *rt.e0;
        double highest = 0.0, most = e0, fastest_turn = 0.0;
        for (int f = 1; f < 300; ++f) {
            physics_step(s, rt, 1.0 / 60);
            most = std::max(most, rt.total_energy());
            highest = std::max(highest, s.bodies[0].pos.y);
            fastest_turn = std::max(fastest_turn, std::abs(s.bodies[0].omega));
        }
        // The pulley did rise past the rope's line, which runs below its anchor.
        EXPECT_GT(highest, c.anchor_y - 0.4);
        // A free pulley under a rope that runs at metres a second turns at radians a second.
        if (c.turns) {
            EXPECT_GT(fastest_turn, 2.0);
        }
        EXPECT_LT(most, e0 + 0.05);
    }
}

}  // namespace
}  // namespace kinora
