#pragma once

// A small stepper for cable tests: gravity, a predicted pose, the cable phases and velocities from the pose
// change. Bodies listed as axles are held at their centre after every iteration, like a frictionless pin.

#include <cstdint>
#include <set>
#include <vector>

#include "model/scene.h"
#include "physics/cables.h"

namespace kinora::test {

struct CableRig {
    Scene scene;
    CableStates states;
    std::set<uint64_t> axles;
    int substeps = 32;
    int iterations = 6;
    CableFrame frame;  // of the last frame

    Body& add(BodyShape shape, Vec2 pos, double mass, bool is_static = false) {
        Body body = new_body(take_id(scene), "body", std::move(shape), pos);
        body.mass = mass;
        body.is_static = is_static;
        body.lock_rotation = false;  // pulleys start locked; tests lock what they mean to
        scene.bodies.push_back(body);
        return scene.bodies.back();
    }

    Cable& add_cable(Anchor a, Anchor b, std::vector<PulleyWaypoint> pulleys) {
        Cable cable;
        cable.id = take_id(scene);
        cable.a = a;
        cable.b = b;
        cable.pulleys = std::move(pulleys);
        scene.cables.push_back(cable);
        if (auto path = cable_path(scene, scene.cables.back())) scene.cables.back().length = path->length;
        return scene.cables.back();
    }

    Body& body(uint64_t id) { return *find_body(scene, id); }

    void frame_step(double dt) {
        BodyIndexMap index;
        for (std::size_t i = 0; i < scene.bodies.size(); ++i) index[scene.bodies[i].id] = i;
        const std::vector<bool> pinned;
        std::vector<Vec2> start_pos(scene.bodies.size());
        std::vector<double> start_angle(scene.bodies.size());
        std::vector<Vec2> axle_pos(scene.bodies.size());
        for (std::size_t i = 0; i < scene.bodies.size(); ++i) axle_pos[i] = scene.bodies[i].pos;
        const double h = dt / substeps;
        CableStepInput in{index, pinned, start_angle, h};
        begin_cable_frame(frame, scene);
        for (int s = 0; s < substeps; ++s) {
            cable_prepass(scene, states, in, frame);
            for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
                Body& b = scene.bodies[i];
                if (b.is_static) continue;
                if (!axles.count(b.id)) b.vel.y -= scene.settings.gravity * h;
                start_pos[i] = b.pos;
                start_angle[i] = b.angle;
                b.pos += h * b.vel;
                b.angle += h * b.omega;
            }
            for (int k = 0; k < iterations; ++k) {
                solve_cables(scene, in, frame);
                for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
                    if (axles.count(scene.bodies[i].id)) scene.bodies[i].pos = axle_pos[i];
                }
            }
            feed_rope(scene, states, in, frame);
            for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
                Body& b = scene.bodies[i];
                if (b.is_static) continue;
                b.vel = (b.pos - start_pos[i]) / h;
                b.omega = (b.angle - start_angle[i]) / h;
            }
            spin_fixed_pulleys(scene, index, h);
            finish_cable_substep(frame, h);
        }
    }

    // Mean tension of cable i over the last frame.
    double tension(std::size_t i) const { return frame.force_sums[i] / substeps; }
};

}  // namespace kinora::test
