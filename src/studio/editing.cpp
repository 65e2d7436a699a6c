#include "studio/editing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/field_ranges.h"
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

void drop_missing_selection(StudioState& state) {
    if (state.doc.selection && !selection_exists(state.doc.scene, *state.doc.selection)) {
        state.doc.selection.reset();
    }
}

static const char* kind_noun(SelectionKind kind) {
    switch (kind) {
        case SelectionKind::Body:
            return "body";
        case SelectionKind::Spring:
            return "spring";
        case SelectionKind::Cable:
            return "cable";
        case SelectionKind::BeltConnector:
            return "belt connector";
        case SelectionKind::Belt:
            return "belt";
        case SelectionKind::Rod:
            return "rod";
        case SelectionKind::Pin:
            return "pin";
        case SelectionKind::Force:
            return "force";
        case SelectionKind::Fluid:
            return "liquid tank";
        case SelectionKind::Circuit:
            return "circuit box";
        case SelectionKind::ElectricDevice:
            return "electric device";
    }
    return "item";
}

// The refusal of an edit whose selected item is gone (an undo or a load took it away).
static Status selected_item_present(const StudioState& state) {
    const Selection& sel = *state.doc.selection;
    if (selection_exists(state.doc.scene, sel)) return ok_status();
    return make_error(fmt::format("The selected {} (#{}) no longer exists: nothing was changed",
                                  kind_noun(sel.kind), sel.id));
}

Status move_body_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y) {
    if (!find_body(state.doc.scene, id)) {
        return make_error(fmt::format("No body with id {}: nothing was moved", id));
    }
    if (commit_undo) push_undo_snapshot(state);
    if (Body* body = find_body(state.doc.scene, id); std::isfinite(x) && std::isfinite(y)) {
        body->pos = {x, y};
        body->vel = {0.0, 0.0};
    }
    finish_edit(state);
    return ok_status();
}

Status move_fluid_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y) {
    if (!find_by_id(state.doc.scene.fluids, id)) {
        return make_error(fmt::format("No liquid tank with id {}: nothing was moved", id));
    }
    if (commit_undo) push_undo_snapshot(state);
    if (FluidZone* fluid = find_by_id(state.doc.scene.fluids, id); std::isfinite(x) && std::isfinite(y)) {
        fluid->pos = {x, y};
    }
    finish_edit(state);
    return ok_status();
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
    if (auto v = patch_number(patch, "mass"); v && studio_range("body", "mass").taken(*v))
        body.mass = studio_range("body", "mass").clamp(*v);
    if (auto v = patch_number(patch, "density"); v && studio_range("body", "density").taken(*v))
        set_body_density(body, *v);
    if (auto v = patch_number(patch, "angle_deg"); v && std::isfinite(deg_to_rad(*v))) {
        body.angle = deg_to_rad(*v);
    }
    if (auto v = patch_number(patch, "mu_s")) body.mu_s = studio_range("body", "mu_s").clamp(*v);
    if (auto v = patch_number(patch, "mu_k")) body.mu_k = studio_range("body", "mu_k").clamp(*v);
    if (auto v = patch_number(patch, "restitution"))
        body.restitution = studio_range("body", "restitution").clamp(*v);
    if (auto* cog = std::get_if<CogwheelShape>(&body.shape)) {
        if (auto member = patch.find("teeth");
            member != patch.end() && member->is_number_integer() &&
            (member->is_number_unsigned() || member->get<int64_t>() >= 0)) {
            const uint64_t teeth = member->get<uint64_t>();
            set_teeth(*cog, studio_range("cogwheel", "teeth").clamp_count(teeth));
        }
    }
    if (auto* wheel = std::get_if<WheelShape>(&body.shape)) {
        if (auto v = patch_number(patch, "grip")) {
            wheel->grip = studio_range("wheel", "grip").clamp(*v);
            std::tie(body.mu_s, body.mu_k) = grip_friction(wheel->grip);
        }
    }
}

Status update_selected(StudioState& state, const Json& patch) {
    if (!state.doc.selection) return ok_status();
    if (Status present = selected_item_present(state); !present) return present;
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
                if (auto v = patch_number(members, "k")) spring->k = studio_range("spring", "k").clamp(*v);
                if (auto v = patch_number(members, "rest_length"))
                    spring->rest_length = studio_range("spring", "rest_length").clamp(*v);
                if (auto v = patch_number(members, "damping"))
                    spring->damping = studio_range("spring", "damping").clamp(*v);
            }
            break;
        case SelectionKind::Pin:
            if (PinJoint* pin = find_by_id(scene.pins, id)) {
                if (auto v = patch_bool(members, "motor_enabled")) pin->motor_enabled = *v;
                if (auto v = patch_number(members, "motor_speed"))
                    pin->motor_speed = studio_range("pin", "motor_speed").clamp(*v);
                if (auto v = patch_number(members, "max_motor_torque"))
                    pin->max_motor_torque = studio_range("pin", "max_motor_torque").clamp(*v);
            }
            break;
        case SelectionKind::Force:
            if (AppliedForce* force = find_by_id(scene.forces, id)) {
                if (auto v = patch_number(members, "magnitude"))
                    force->magnitude = studio_range("force", "magnitude").clamp(*v);
                if (auto v = patch_number(members, "angle_deg")) force->angle_deg = *v;
                if (auto v = patch_number(members, "frequency_hz"))
                    force->frequency_hz = studio_range("force", "frequency_hz").clamp(*v);
            }
            break;
        case SelectionKind::Fluid:
            if (FluidZone* fluid = find_by_id(scene.fluids, id)) {
                if (auto v = patch_number(members, "density"))
                    fluid->density = studio_range("fluid", "density").clamp(*v);
                if (auto v = patch_number(members, "drag"))
                    fluid->drag = studio_range("fluid", "drag").clamp(*v);
            }
            break;
        default:
            break;  // links, belts, boxes and devices have nothing to patch
    }
    finish_edit(state);
    return ok_status();
}

Status delete_selected(StudioState& state) {
    if (state.doc.selection) {
        if (Status present = selected_item_present(state); !present) return present;
    }
    if (delete_selection(state.doc.scene, state.doc.history, state.doc.selection)) finish_edit(state);
    return ok_status();
}

Status duplicate_selected(StudioState& state) {
    if (state.doc.selection && state.doc.selection->kind == SelectionKind::Body) {
        if (Status present = selected_item_present(state); !present) return present;
    }
    if (duplicate_selection(state.doc.scene, state.doc.history, state.doc.selection)) finish_edit(state);
    return ok_status();
}

Status pulley_quick_drive(StudioState& state, uint64_t id, const std::string& mode) {
    if (!find_body(state.doc.scene, id)) {
        return make_error(fmt::format("No body with id {}: nothing was changed", id));
    }
    push_undo_snapshot(state);
    auto axle = ensure_pulley_axle(state.doc.scene, id);
    if (!axle) return ok_status();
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
    return ok_status();
}

}  // namespace kinora
