#include "studio/editing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/selection_edits.h"
#include "model/angles.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/picking.h"
#include "physics/refresh.h"
#include "services/last_step.h"
#include "studio/session.h"

namespace kinora {

// Every edit ends the same way: the reset target follows the edited scene.
static void finish_edit(StudioState& state) {
    state.doc.baseline = clone_scene(state.doc.scene);
    refresh_runtime(state.doc.scene, state.doc.runtime);
}

std::optional<Selection> pick_item_at(const StudioState& state, double wx, double wy, double ppm) {
    ViewScale camera;
    camera.scale = std::clamp(ppm, 8.0, 300.0);
    ViewOptions view;
    view.vector_scale = kDefaultVectorScale;
    return pick_at(state.doc.scene, last_step(state.doc.runtime), camera, view, wx, wy);
}

void move_body_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y) {
    if (commit_undo) push_undo_snapshot(state);
    if (Body* body = find_body(state.doc.scene, id); body && std::isfinite(x) && std::isfinite(y)) {
        body->pos = {x, y};
        body->vel = {0.0, 0.0};
    }
    finish_edit(state);
}

void move_fluid_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y) {
    if (commit_undo) push_undo_snapshot(state);
    if (FluidZone* fluid = find_by_id(state.doc.scene.fluids, id);
        fluid && std::isfinite(x) && std::isfinite(y)) {
        fluid->pos = {x, y};
    }
    finish_edit(state);
}

// Patch members: a number must be finite to count, since the page sends what was typed.
static std::optional<double> patch_number(const Json& patch, const char* key) {
    auto member = patch.find(key);
    if (member == patch.end() || !member->is_number()) return std::nullopt;
    const double v = member->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

static std::optional<bool> patch_bool(const Json& patch, const char* key) {
    auto member = patch.find(key);
    if (member == patch.end() || !member->is_boolean()) return std::nullopt;
    return member->get<bool>();
}

static void patch_body(Body& body, const Json& patch) {
    if (auto member = patch.find("label"); member != patch.end() && member->is_string()) {
        body.label = member->get<std::string>();
    }
    if (auto v = patch_bool(patch, "is_static")) body.is_static = *v;
    if (auto v = patch_bool(patch, "lock_rotation")) body.lock_rotation = *v;
    if (auto v = patch_number(patch, "mass"); v && *v > 0.01) body.mass = std::clamp(*v, 0.05, 5000.0);
    if (auto v = patch_number(patch, "density"); v && *v > 0.01) set_body_density(body, *v);
    if (auto v = patch_number(patch, "angle_deg"); v && std::isfinite(deg_to_rad(*v))) {
        body.angle = deg_to_rad(*v);
    }
    if (auto v = patch_number(patch, "mu_s")) body.mu_s = std::clamp(*v, 0.0, 4.0);
    if (auto v = patch_number(patch, "mu_k")) body.mu_k = std::clamp(*v, 0.0, 4.0);
    if (auto v = patch_number(patch, "restitution")) body.restitution = std::clamp(*v, 0.0, 1.0);
    if (auto* cog = std::get_if<CogwheelShape>(&body.shape)) {
        if (auto member = patch.find("teeth");
            member != patch.end() && member->is_number_integer() &&
            (member->is_number_unsigned() || member->get<int64_t>() >= 0)) {
            const uint64_t teeth = member->get<uint64_t>();
            set_teeth(*cog, static_cast<uint32_t>(std::clamp<uint64_t>(teeth, kMinTeeth, kMaxTeeth)));
        }
    }
    if (auto* wheel = std::get_if<WheelShape>(&body.shape)) {
        if (auto v = patch_number(patch, "grip")) {
            wheel->grip = std::clamp(*v, 0.0, 2.5);
            std::tie(body.mu_s, body.mu_k) = grip_friction(wheel->grip);
        }
    }
}

void update_selected(StudioState& state, const Json& patch) {
    if (!state.doc.selection) return;
    push_undo_snapshot(state);
    const Json members = patch.is_object() ? patch : Json::object();
    const uint64_t id = state.doc.selection->id;
    Scene& scene = state.doc.scene;
    switch (state.doc.selection->kind) {
        case SelectionKind::Body:
            if (Body* body = find_body(scene, id)) patch_body(*body, members);
            break;
        case SelectionKind::Spring:
            if (Spring* spring = find_by_id(scene.springs, id)) {
                if (auto v = patch_number(members, "k")) spring->k = std::clamp(*v, 0.1, 10000.0);
                if (auto v = patch_number(members, "rest_length"))
                    spring->rest_length = std::clamp(*v, 0.05, 50.0);
                if (auto v = patch_number(members, "damping")) spring->damping = std::clamp(*v, 0.0, 100.0);
            }
            break;
        case SelectionKind::Pin:
            if (PinJoint* pin = find_by_id(scene.pins, id)) {
                if (auto v = patch_bool(members, "motor_enabled")) pin->motor_enabled = *v;
                if (auto v = patch_number(members, "motor_speed"))
                    pin->motor_speed = std::clamp(*v, -50.0, 50.0);
                if (auto v = patch_number(members, "max_motor_torque")) {
                    pin->max_motor_torque = std::clamp(*v, 0.0, 5000.0);
                }
            }
            break;
        case SelectionKind::Force:
            if (AppliedForce* force = find_by_id(scene.forces, id)) {
                if (auto v = patch_number(members, "magnitude"))
                    force->magnitude = std::clamp(*v, 0.0, 5000.0);
                if (auto v = patch_number(members, "angle_deg")) force->angle_deg = *v;
                if (auto v = patch_number(members, "frequency_hz"))
                    force->frequency_hz = std::clamp(*v, 0.0, 50.0);
            }
            break;
        case SelectionKind::Fluid:
            if (FluidZone* fluid = find_by_id(scene.fluids, id)) {
                if (auto v = patch_number(members, "density")) fluid->density = std::clamp(*v, 0.05, 500.0);
                if (auto v = patch_number(members, "drag")) fluid->drag = std::clamp(*v, 0.0, 50.0);
            }
            break;
        default:
            break;  // links, belts, boxes and devices have nothing to patch
    }
    finish_edit(state);
}

void delete_selected(StudioState& state) {
    if (delete_selection(state.doc.scene, state.doc.history, state.doc.selection)) finish_edit(state);
}

void duplicate_selected(StudioState& state) {
    if (duplicate_selection(state.doc.scene, state.doc.history, state.doc.selection)) finish_edit(state);
}

void pulley_quick_drive(StudioState& state, uint64_t id, const std::string& mode) {
    push_undo_snapshot(state);
    auto axle = ensure_pulley_axle(state.doc.scene, id);
    if (!axle) return;
    if (mode == "motor") {
        if (PinJoint* pin = find_by_id(state.doc.scene.pins, *axle)) {
            pin->motor_enabled = true;
            if (std::abs(pin->motor_speed) < 0.001) pin->motor_speed = kPulleyMotorSpeed;
            if (pin->max_motor_torque < 10.0) pin->max_motor_torque = kPulleyMotorTorque;
        }
        state.doc.selection = Selection{SelectionKind::Pin, *axle};
    } else {
        const Body* pulley = find_body(state.doc.scene, id);
        const uint64_t connector_id = take_id(state.doc.scene);
        state.doc.scene.belt_connectors.push_back(new_mounted_connector(
            connector_id, fmt::format("B{}", state.doc.scene.belt_connectors.size() + 1), *pulley,
            {0.0, 0.0}));
        state.doc.selection = Selection{SelectionKind::BeltConnector, connector_id};
    }
    finish_edit(state);
}

}  // namespace kinora
