#pragma once

// Small scenes for cable tests, stepped by the real world step. Axles are pins to a world point.

#include <cstdint>
#include <vector>

#include "model/paths.h"
#include "model/scene.h"
#include "physics/detail/step_context.h"
#include "physics/runtime.h"
#include "physics/world_step.h"

namespace kinora::test {

struct CableRig {
    Scene scene;
    SceneRuntime runtime = new_scene_runtime();

    Body& add(BodyShape shape, Vec2 pos, double mass, bool is_static = false) {
        Body body = new_body(take_id(scene), "body", std::move(shape), pos);
        body.mass = mass;
        body.is_static = is_static;
        body.lock_rotation = false;  // pulleys start locked; tests lock what they mean to
        scene.bodies.push_back(body);
        return scene.bodies.back();
    }

    void axle(uint64_t body_id) {
        PinJoint pin;
        pin.id = take_id(scene);
        pin.a = BodyAnchor{body_id, {}};
        pin.b = WorldAnchor{body(body_id).pos};
        scene.pins.push_back(pin);
    }

    Cable& add_cable(Anchor a, Anchor b, std::vector<PulleyWaypoint> pulleys) {
        Cable cable;
        cable.id = take_id(scene);
        cable.a = a;
        cable.b = b;
        cable.pulleys = std::move(pulleys);
        if (auto path = cable_path(scene, cable)) cable.length = path->length;
        scene.cables.push_back(cable);
        return scene.cables.back();
    }

    Body& body(uint64_t id) { return *find_body(scene, id); }
    void frame_step(double dt) { physics_step(scene, runtime, dt); }
    double tension(std::size_t i) const { return runtime.cable_reports.at(scene.cables[i].id).tension; }
    Vec2 tension_on(uint64_t body_id) const { return runtime.body_reports.at(body_id).tension; }
};

// A frame context for calling one phase directly: dt = 1/60 s in 32 substeps, so h = 1/1920 s.
inline StepContext phase_context(const Scene& scene) {
    StepContext ctx;
    begin_frame(ctx, scene, 0.0, 1.0 / 60);
    return ctx;
}

}  // namespace kinora::test
