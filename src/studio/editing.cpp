/*
 * Studio edits of the open document: picking an item, moving it, patching its fields, deleting,
 * duplicating and driving a pulley. Moves, patches and the pulley command keep one order: refuse a
 * target that is gone, take the undo step while the scene is still unchanged, change the scene,
 * then call finish_edit. Deleting and duplicating pass the history to shared helpers instead, and
 * finish only when the helper reports a change. The inspector's JSON goes through typed readers,
 * so a missing or wrongly typed member leaves its field as it was.
 */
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
#include "services/last_step.h"
#include "studio/session.h"

namespace kinora {

// In the studio, what reset restores always follows an edit.
static void finish_edit(StudioState& state) { finish_edit(state.doc, ResetTarget::Follows); }

// Tests the point against the scene together with the last step's results, at the default vector
// scale. A ppm of 2 is picked as 8 and one of 1000 as 300.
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

// The words shown in messages, which differ from the enumerator for some kinds: Fluid reads
// "liquid tank" and Circuit "circuit box". The return after the switch serves a value outside the
// enumerators.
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
    // Precondition: there is a selection. The callers test for one first, since an empty optional
    // must not be dereferenced.
    const Selection& sel = *state.doc.selection;
    if (selection_exists(state.doc.scene, sel)) return ok_status();
    return make_error(fmt::format("The selected {} (#{}) no longer exists: nothing was changed",
                                  kind_noun(sel.kind), sel.id));
}

// With commit_undo false no step is taken here, so a drag sent as many calls can take one on its
// first call and leave the rest without.
Status move_body_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y) {
    // The undo step copies the scene into the history, so the pointer stays good.
    Body* body = find_body(state.doc.scene, id);
    if (!body) return make_error(fmt::format("No body with id {}: nothing was moved", id));
    if (commit_undo) take_undo_step(state.doc);
    // Both coordinates must be finite for either to count; otherwise position and velocity stay as
    // they were and the call still succeeds.
    if (std::isfinite(x) && std::isfinite(y)) {
        body->pos = {x, y};
        // A moved body starts from rest, or it would leave its new place with the speed it had
        // before.
        body->vel = {0.0, 0.0};
    }
    finish_edit(state);
    return ok_status();
}

// Works like move_body_to, but only the position is set, with no velocity to clear.
Status move_fluid_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y) {
    FluidZone* fluid = find_by_id(state.doc.scene.fluids, id);
    if (!fluid) return make_error(fmt::format("No liquid tank with id {}: nothing was moved", id));
    if (commit_undo) take_undo_step(state.doc);
    if (std::isfinite(x) && std::isfinite(y)) {
        fluid->pos = {x, y};
    }
    finish_edit(state);
    return ok_status();
}

// Patch members: a number must be finite to count, since the page sends what was typed.
static std::optional<double> patch_number(const Json& patch, std::string_view key) {
    // Integers count as numbers too and are converted to double. A missing key, a wrong type and a
    // number that is not finite all give nullopt, which callers treat alike: the field keeps its
    // value.
    auto member = patch.find(key);
    if (member == patch.end() || !member->is_number()) return std::nullopt;
    const double v = member->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Only true and false count; a 0 or 1 sent for a flag is ignored.
static std::optional<bool> patch_bool(const Json& patch, std::string_view key) {
    auto member = patch.find(key);
    if (member == patch.end() || !member->is_boolean()) return std::nullopt;
    return member->get<bool>();
}

// The members of the record's kStudioPatch rows, in list order, each taken only with the JSON type of its
// kind; a number is kept within the studio's range of the field where it has one, and one at or below
// that range's floor is not taken at all.
template <class R>
static void apply_patch(R& record, const Json& patch) {
    // The lambda is compiled once per field, and if constexpr drops the branches of other kinds. A
    // plain if would not do, because assigning a double to a text member, say, must not even be
    // compiled.
    for_each_field<R>([&](auto at) {
        using At = decltype(at);
        if constexpr (At::row.used_by(kStudioPatch)) {
            auto& member = record.*At::member;
            constexpr std::string_view key = At::row.key;
            if constexpr (At::row.kind == FieldKind::Number) {
                const std::optional<double> v = patch_number(patch, key);
                if constexpr (has_field_range(FrontEnd::Studio, field_name<At::member>)) {
                    constexpr FieldRange range = studio_range(field_name<At::member>);
                    if (v && range.taken(*v)) member = range.clamp(*v);
                } else if (v) {
                    // A field with no studio range takes any finite number unchanged.
                    member = *v;
                }
            } else if constexpr (At::row.kind == FieldKind::Flag) {
                if (auto v = patch_bool(patch, key)) member = *v;
            } else {
                // A row of a new kind marked for the patch stops the build here instead of being
                // skipped silently at run time.
                static_assert(At::row.kind == FieldKind::Text, "the patch holds numbers, flags and texts");
                if (auto it = patch.find(key); it != patch.end() && it->is_string())
                    member = it->template get<std::string>();
            }
        }
    });
}

// A body's patch members beyond its own fields: the density sets the mass (after a patched mass), the
// angle comes in degrees, and a wheel's grip sets its friction (after patched coefficients).
static void patch_body(Body& body, const Json& patch) {
    apply_patch(body, patch);
    if (auto v = patch_number(patch, kBodyDensity.key); v && studio_range(kBodyDensity).taken(*v))
        set_body_density(body, *v);
    // The converted angle is tested as well as the typed one, so only a finite angle is stored. A
    // patch of 180 stores about 3.14159.
    if (auto v = patch_number(patch, kBodyAngleDeg.key); v && std::isfinite(deg_to_rad(*v))) {
        body.angle = deg_to_rad(*v);
    }
    if (auto* cog = std::get_if<CogwheelShape>(&body.shape)) {
        // Only whole, non-negative JSON integers count: 12 is taken, while 12.0 and -3 are
        // ignored. The unsigned test comes first because a count above the int64_t maximum cannot
        // be read as a signed number.
        if (auto member = patch.find(field_name<&CogwheelShape::teeth>.key);
            member != patch.end() && member->is_number_integer() &&
            (member->is_number_unsigned() || member->get<int64_t>() >= 0)) {
            const uint64_t teeth = member->get<uint64_t>();
            // The count reaches the clamp as a full 64-bit number, so a huge value ends at the
            // range's limit and does not wrap.
            set_teeth(*cog, studio_range(field_name<&CogwheelShape::teeth>).clamp_count(teeth));
        }
    }
    if (auto* wheel = std::get_if<WheelShape>(&body.shape)) {
        // Unlike the density, the grip has no taken test: any finite number is clamped into the
        // range. Both friction coefficients are then rewritten from the clamped grip, not from the
        // number typed.
        if (auto v = patch_number(patch, field_name<&WheelShape::grip>.key)) {
            wheel->grip = studio_range(field_name<&WheelShape::grip>).clamp(*v);
            std::tie(body.mu_s, body.mu_k) = grip_friction(wheel->grip);
        }
    }
}

template <class R>
static void patch_record(std::vector<R>& list, uint64_t id, const Json& patch) {
    if (R* record = find_by_id(list, id)) apply_patch(*record, patch);
}

Status update_selected(StudioState& state, const Json& patch) {
    // With nothing selected there is nothing to patch, so the call succeeds without an undo step.
    if (!state.doc.selection) return ok_status();
    if (Status present = selected_item_present(state); !present) return present;
    take_undo_step(state.doc);
    // A patch that is not an object counts as an empty one, so the readers below can look up keys
    // without testing for it.
    const Json members = patch.is_object() ? patch : Json::object();
    const uint64_t id = state.doc.selection->id;
    Scene& scene = state.doc.scene;
    switch (state.doc.selection->kind) {
        case SelectionKind::Body:
            if (Body* body = find_body(scene, id)) patch_body(*body, members);
            break;
        case SelectionKind::Spring:
            patch_record(scene.springs, id, members);
            break;
        case SelectionKind::Pin:
            patch_record(scene.pins, id, members);
            break;
        case SelectionKind::Force:
            patch_record(scene.forces, id, members);
            break;
        case SelectionKind::Fluid:
            patch_record(scene.fluids, id, members);
            break;
        default:
            break;  // links, belts, boxes and devices have nothing to patch
    }
    finish_edit(state);
    return ok_status();
}

// Having no selection is not an error here: the presence test is skipped and delete_selection
// decides whether anything changed.
Status delete_selected(StudioState& state) {
    if (state.doc.selection) {
        if (Status present = selected_item_present(state); !present) return present;
    }
    // No undo step is taken here, since the helper is handed the history. It is also handed the
    // selection itself, not a copy.
    if (delete_selection(state.doc.scene, state.doc.history, state.doc.selection)) finish_edit(state);
    return ok_status();
}

// Only a selected body is tested for presence. Other kinds go straight to duplicate_selection, and
// a false result leaves the edit unfinished and still answers ok.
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
    take_undo_step(state.doc);
    // Both modes need an axle, so it is ensured before the mode is looked at; the id returned is
    // that of a pin.
    auto axle = ensure_pulley_axle(state.doc.scene, id);
    if (!axle) return ok_status();
    if (mode == "motor") {
        if (PinJoint* pin = find_by_id(state.doc.scene.pins, *axle)) {
            pin->motor_enabled = true;
            // Settings already in use are kept and only near-zero ones replaced. A speed of -2
            // stays, as the test ignores the sign, while 0.0005 becomes the default; a torque
            // limit of 4 is replaced and 25 is kept.
            if (std::abs(pin->motor_speed) < 0.001) pin->motor_speed = kPulleyMotorSpeed;
            if (pin->max_motor_torque < 10.0) pin->max_motor_torque = kPulleyMotorTorque;
        }
        state.doc.selection = Selection{SelectionKind::Pin, *axle};
    } else {
        // The dereference below relies on the body found at the top still being in the scene.
        const Body* pulley = find_body(state.doc.scene, id);
        const uint64_t connector_id = take_id(state.doc.scene);
        // The name comes from the count before the push: with two connectors in the list the new
        // one is "B3". The selection goes by the id, not by this name.
        state.doc.scene.belt_connectors.push_back(new_mounted_connector(
            connector_id, fmt::format("B{}", state.doc.scene.belt_connectors.size() + 1), *pulley,
            {0.0, 0.0}));
        state.doc.selection = Selection{SelectionKind::BeltConnector, connector_id};
    }
    finish_edit(state);
    return ok_status();
}

}  // namespace kinora
