// Static and kinetic friction of a block on a slope near its friction angle, through whole frames of
// physics_step, against the closed forms of the incline.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "model/scene.h"
#include "physics/runtime.h"
#include "physics/world_step.h"

namespace kinora {
namespace {

constexpr double kG = 9.81;
constexpr double kDt = 1.0 / 60.0;

// A box on the face of a static ramp that falls to the right at `theta`, as a user draws them, a metre
// below the top corner, launched down the face at v0; both bodies carry the same coefficients.
struct RampBlock {
    Scene s = empty_scene();
    SceneRuntime rt = new_scene_runtime();
    Vec2 down, start;

    RampBlock(double theta, double mu_s, double mu_k, Vec2 size, double v0) {
        s.settings.gravity = kG;
        const double base = 40.0, height = base * std::tan(theta);
        Body ramp = new_body(take_id(s), "Ramp", RampShape{base, height, false}, {0.0, 0.0});
        ramp.is_static = true;
        down = {std::cos(theta), -std::sin(theta)};
        const Vec2 up{std::sin(theta), std::cos(theta)}, top{-base / 3, 2 * height / 3};
        Body box =
            new_body(take_id(s), "Block", BoxShape{size.x, size.y}, top + down * 1.0 + up * (size.y / 2));
        box.mass = 3.0;
        box.angle = -theta;
        box.vel = down * v0;
        for (Body* b : {&ramp, &box}) {
            b->mu_s = mu_s;
            b->mu_k = mu_k;
            b->restitution = 0.0;
        }
        s.bodies = {ramp, box};
        start = box.pos;
    }
    const Body& block() const { return s.bodies[1]; }
    double travelled() const { return dot(block().pos - start, down); }
    // The speed the reports and the views show.
    double reported_speed() const {
        return length(reported_motion(block(), &rt.body_reports.at(block().id)).vel);
    }
};

// Just past its friction angle static friction cannot hold a block: it slides from the first frame at
// g(sin θ − μk cos θ), and every report reads its speed. A square block was held on its two corners up to
// 0.6 % to 2 % past the angle, creeping at 0.4 mm/s that read as 0.000 m/s, and started one to three frames
// late up to 10 % past it: the hold's multiplier, measured with the block free to tip on the face,
// converged to 95 % of the demand in the solver's iterations, and the slip released into kinetic friction
// left the block turning, which lowered the next substep's demand.
TEST(SlopeFriction, BlockPastItsFrictionAngleSlidesFromTheFirstFrame) {
    const double T = 3.0;
    for (const double mu_s : {0.3, 0.5, 0.8}) {
        for (const double past : {1.001, 1.005, 1.01, 1.02, 1.05}) {
            for (const Vec2 size : {Vec2{1.0, 1.0}, Vec2{1.2, 0.8}}) {
                const double theta = std::atan(past * mu_s), mu_k = 0.8 * mu_s;
                const std::string at = "μs " + std::to_string(mu_s) + " tan θ/μs " + std::to_string(past) +
                                       " block " + std::to_string(size.x) + " x " + std::to_string(size.y);
                RampBlock r(theta, mu_s, mu_k, size, 0.0);
                const double a = kG * (std::sin(theta) - mu_k * std::cos(theta));
                double worst = 0.0;  // the largest share the reported speed is off a·t by
                int frame = 0;
                for (; frame < std::lround(T / kDt); ++frame) {
                    physics_step(r.s, r.rt, kDt);
                    const double v = a * (frame + 1) * kDt;
                    worst = std::max(worst, std::abs(r.reported_speed() - v) / v);
                }
                EXPECT_LT(worst, 0.01) << at;
                EXPECT_NEAR(r.travelled(), 0.5 * a * T * T, 0.01 * 0.5 * a * T * T) << at;
                EXPECT_NEAR(dot(r.rt.body_reports.at(r.block().id).accel, r.down), a, 0.01 * a) << at;
                EXPECT_NEAR(r.block().omega, 0.0, 1e-4) << at;
            }
        }
    }
}

// Where tan θ = μk kinetic friction balances the pull down the slope: a block launched down it slides on
// at its speed. A square block lost 1 % to 6 % of 2 and 10 mm/s in its first frame (static friction caught
// it for a substep), and at μs 0.8 it stopped.
TEST(SlopeFriction, SteadySlideAtTheKineticAngleKeepsItsSpeed) {
    struct Pair {
        double mu_s, mu_k;
    };
    const double T = 10.0;
    for (const Pair c : {Pair{0.3, 0.25}, Pair{0.5, 0.4}, Pair{0.8, 0.6}}) {
        for (const double v0 : {0.002, 0.01, 0.1}) {
            const std::string at = "μs " + std::to_string(c.mu_s) + " μk " + std::to_string(c.mu_k) + " " +
                                   std::to_string(v0 * 1000) + " mm/s";
            RampBlock r(std::atan(c.mu_k), c.mu_s, c.mu_k, {1.0, 1.0}, v0);
            physics_step(r.s, r.rt, kDt);
            EXPECT_NEAR(r.reported_speed(), v0, 0.01 * v0) << at;
            for (int frame = 1; frame < std::lround(T / kDt); ++frame) physics_step(r.s, r.rt, kDt);
            EXPECT_NEAR(r.reported_speed(), v0, 0.01 * v0) << at;
            EXPECT_NEAR(r.travelled(), v0 * T, 0.01 * v0 * T) << at;
        }
    }
}

}  // namespace
}  // namespace kinora
