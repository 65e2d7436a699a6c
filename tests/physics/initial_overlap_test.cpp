#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/geometry.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using testing::add_axle;
using testing::add_body;
using testing::add_rod;
using testing::gravity_scene;
using testing::on;
using testing::run;
using testing::world;

enum class Hold { Free, Static, Pin, Rod, Motor };

struct Host {
    const char* name;
    BodyShape shape;
    Hold hold;
    BodyShape guest;
    double guest_mass;
};

// A guest placed inside a host at rest, without gravity: the push-out moves it out of the host, and
// whatever holds the host, nothing of that move becomes speed.
TEST(InitialOverlap, PushOutAddsNoEnergyWhateverHoldsTheHost) {
    const CogwheelShape cog{1.5, 12, 0.36};
    const Host hosts[] = {
        {"free box", BoxShape{2, 2}, Hold::Free, CircleShape{0.45}, 1.27},
        {"static box", BoxShape{2, 2}, Hold::Static, CircleShape{0.45}, 1.27},
        {"pinned box", BoxShape{2, 2}, Hold::Pin, CircleShape{0.45}, 1.27},
        {"pinned box, large disc", BoxShape{2, 2}, Hold::Pin, CircleShape{5}, 20},
        {"pinned cog", cog, Hold::Pin, CircleShape{0.45}, 1.27},
        {"box hanging from a rod", BoxShape{2, 2}, Hold::Rod, CircleShape{0.45}, 1.27},
        {"cog on a motor", cog, Hold::Motor, CircleShape{0.45}, 1.27},
    };
    constexpr double kMotorSpeed = 2.0;
    for (const Host& c : hosts) {
        SCOPED_TRACE(c.name);
        Scene s = gravity_scene(0.0);
        Body& host = add_body(s, c.shape, {0, 5}, 8, c.hold == Hold::Static);
        const uint64_t host_id = host.id;
        if (c.hold == Hold::Pin || c.hold == Hold::Motor) {
            PinJoint& pin = add_axle(s, s.bodies.back());
            pin.motor_enabled = c.hold == Hold::Motor;
            pin.motor_speed = kMotorSpeed;
            pin.max_motor_torque = 200;
        } else if (c.hold == Hold::Rod) {
            add_rod(s, on(s.bodies.back(), {0, 1}), world({0, 8}), 2.0);
        }
        const uint64_t guest = add_body(s, c.guest, {0.3, 5.2}, c.guest_mass).id;
        SceneRuntime rt = new_scene_runtime();
        // A motor spins its cog up, whose teeth may carry the guest along at their tips' speed.
        const double tip = shape_bounding_radius(cog);
        const double spun = c.hold == Hold::Motor ? 0.5 * shape_inertia(cog, 8) * kMotorSpeed * kMotorSpeed +
                                                        0.5 * c.guest_mass * std::pow(kMotorSpeed * tip, 2)
                                                  : 0.0;
        // Without a motor only the solver's slow removal of what remains within the slop (at most 5 cm/s
        // per face) moves the guest.
        const double top_speed = c.hold == Hold::Motor ? 1.1 * kMotorSpeed * tip : 0.1;
        for (const double t : {0.1, 1.0}) {
            SCOPED_TRACE("t = " + std::to_string(t));
            run(s, rt, t - rt.sim_time);
            const Body* g = nullptr;
            const Body* h = nullptr;
            for (const Body& b : s.bodies) {
                if (b.id == guest) g = &b;
                if (b.id == host_id) h = &b;
            }
            ASSERT_TRUE(g && h);
            EXPECT_LT(length(g->vel), top_speed);
            if (c.hold != Hold::Motor) {
                EXPECT_LT(length(h->vel), 0.1);
                EXPECT_LT(std::abs(h->omega), 0.1);
            }
            EXPECT_LT(rt.total_energy(), spun + 0.01);
        }
        // The guest is out of the host: they no longer overlap by more than the solver's slop.
        const Body* g = nullptr;
        for (const Body& b : s.bodies) {
            if (b.id == guest) g = &b;
        }
        if (c.hold != Hold::Motor) {
            EXPECT_GT(length(g->pos - Vec2{0, 5}), 1.0);
        }
    }
}

}  // namespace
}  // namespace kinora
