// The check every front end that steps stops on: scenes whose energies overflow while the bodies' states
// stay finite, and a circuit box too large to solve, against scenes that are fine.
#include "services/frame_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/circuits.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using testing::add_body;
using testing::add_spring;
using testing::on;
using testing::world;

// The first frame at which the check fails (its message), or "" when `frames` frames all pass. Frame 0 is
// the refreshed scene as loaded.
std::string first_failure(Scene& scene, int frames) {
    SceneRuntime runtime = new_scene_runtime();
    refresh_runtime(scene, runtime);
    for (int i = 0;; ++i) {
        if (Status st = check_frame_state(scene, runtime); !st) return st.error();
        if (i == frames) return "";
        physics_step(scene, runtime, 1.0 / 60.0);
    }
}

// A box hanging from a world point by a cable; `edit` then spoils one of the cable's numbers.
Scene hanging_box(const std::function<void(Cable&)>& edit) {
    Scene s = testing::gravity_scene();
    Body& box = add_body(s, BoxShape{0.4, 0.4}, {0, 2}, 1.0);
    box.label = "Load";
    Cable c;
    c.id = take_id(s);
    c.label = "Rope";
    c.a = world({0, 5});
    c.b = on(box, {0, 0.2});
    c.length = 2.8;
    edit(c);
    s.cables.push_back(c);
    return s;
}

TEST(FrameCheck, EnergiesThatAreNoLongerFiniteStopTheRun) {
    const auto body = [](const char* label, const char* t) {
        return std::string("the simulation diverged: the energy of body '") + label +
               "' is no longer finite at t = " + t + " s";
    };
    const std::string total = "the simulation diverged: the scene's total energy is no longer finite at t = ";
    struct Case {
        const char* name;
        std::function<Scene()> build;
        std::string message;
    };
    const Case cases[] = {
        // I = m r² / 2 overflows: the spin energy of a wheel at rest is ∞ × 0.
        {"circle of radius -1e308",
         [] {
             Scene s = testing::gravity_scene();
             add_body(s, CircleShape{-1e308}, {0, 2}, 1.0).label = "Ball";
             return s;
         },
         body("Ball", "0.000")},
        {"wheel of radius -1e308",
         [] {
             Scene s = testing::gravity_scene();
             add_body(s, WheelShape{-1e308, 1.0}, {0, 2}, 1.0).label = "Tyre";
             return s;
         },
         body("Tyre", "0.000")},
        // The cable drags its box towards a point near the largest double: m g y overflows.
        {"cable end at y = 1e308", [] { return hanging_box([](Cable& c) {
                                            c.a = world({0, 1e308});
                                        }); },
         body("Load", "0.017")},
        {"cable end at y = -1e308", [] { return hanging_box([](Cable& c) {
                                             c.a = world({0, -1e308});
                                         }); },
         body("Load", "0.017")},
        {"cable length -1e308", [] { return hanging_box([](Cable& c) { c.length = -1e308; }); },
         body("Load", "0.017")},
        // Each share finite, their sum not: 2 × ½ · 1e308 kg · (1.5 m/s)² > 1.8e308 J.
        {"two bodies whose kinetic energies add up past the largest double",
         [] {
             Scene s = testing::gravity_scene(0.0);
             for (const double x : {-5.0, 5.0}) {
                 Body& b = add_body(s, CircleShape{0.2}, {x, 0}, 1e308);
                 b.vel = {0, 1.5};
                 b.collidable = false;
             }
             return s;
         },
         total + "0.000 s"},
        // ½ k x² of a spring stretched 2 m: 2e308 J.
        {"a spring whose elastic energy overflows",
         [] {
             Scene s = testing::gravity_scene(0.0);
             add_spring(s, world({0, 0}), world({3, 0}), 1e308, 1.0);
             return s;
         },
         total + "0.000 s"},
    };
    for (const Case& c : cases) {
        Scene scene = c.build();
        EXPECT_EQ(first_failure(scene, 30), c.message) << c.name;
    }
}

TEST(FrameCheck, ScenesWithFiniteEnergiesRunOn) {
    // A heavy body at a great height, and a fast one: large, but nothing overflows.
    Scene s = testing::gravity_scene();
    add_body(s, CircleShape{0.2}, {0, 1e300}, 1e5).collidable = false;
    add_body(s, CircleShape{0.2}, {5, 0}, 1.0).vel = {1e150, 0};
    EXPECT_EQ(first_failure(s, 30), "");
}

Scene lamp_wall(int side) {
    Scene s = testing::gravity_scene();
    CircuitModule box;
    box.id = take_id(s);
    box.label = "Lamp wall";
    box.schematic = testing::lamp_mesh(side);
    s.circuits.push_back(std::move(box));
    return s;
}

// The refused box is named with the nodes of its mesh: side² grid points and the four corners of the
// battery's return wire outside it.
TEST(FrameCheck, ACircuitTooLargeToSolveStopsTheRunAtOnce) {
    Scene wall = lamp_wall(72);
    EXPECT_EQ(first_failure(wall, 1),
              "circuit box 'Lamp wall' is too large to solve: its 5188 nodes would need more than 16777216 "
              "matrix entries or 16777216 elimination steps");
    // A smaller wall is solved, and its lamps glow.
    Scene small = lamp_wall(12);
    SceneRuntime runtime = new_scene_runtime();
    refresh_runtime(small, runtime);
    physics_step(small, runtime, 1.0 / 60.0);
    EXPECT_TRUE(check_frame_state(small, runtime));
    EXPECT_GT(runtime.circuit_solutions.at(small.circuits[0].id).total_power, 1.0);
}

}  // namespace
}  // namespace kinora
