#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/canvas_tools.h"
#include "app/tools.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"

namespace kinora::classic {

namespace {

// A belt over a pulley held fixed frees it to turn on an axle.
void free_pulley_under(const EditParts& t, const BeltConnector& connector) {
    if (!connector.body_id) return;
    const Body* host = find_body(t.doc.scene, *connector.body_id);
    if (!host || !std::holds_alternative<PulleyShape>(host->shape)) return;
    if (!host->is_static && !host->lock_rotation) return;
    commit_undo(t.doc);
    ensure_pulley_axle(t.doc.scene, host->id);
    sync_after_edit(t.doc, t.run);
}

}  // namespace

std::uint64_t place_belt_connector(const EditParts& t, Vec2 p) {
    commit_undo(t.doc);
    Scene& scene = t.doc.scene;
    const std::uint64_t id = take_id(scene);
    const std::string label = fmt::format("BC{}", scene.belt_connectors.size() + 1);
    BeltConnector connector;
    if (const Body* found = body_at(scene, p)) {
        const std::uint64_t host_id = found->id;
        if (std::holds_alternative<PulleyShape>(found->shape)) ensure_pulley_axle(scene, host_id);
        const Body& host = *find_body(scene, host_id);
        const double near =
            std::max({16.0 / t.view.camera.scale, 0.18, 0.45 * shape_bounding_radius(host.shape)});
        Vec2 offset{0.0, 0.0};
        const Vec2 q = snapped(t.view, p);
        if (length(p - host.pos) > near && finite(q)) offset = world_to_body(host, q);
        connector = new_mounted_connector(id, label, host, offset);
        set_status(t.status, fmt::format("Mounted belt connector on {}", host.label));
    } else {
        const Vec2 q = snapped(t.view, p);
        connector = new_idler_connector(id, label, finite(q) ? q : Vec2{}, 0.35);
        set_status(t.status, "Placed freestanding idler belt connector");
    }
    scene.belt_connectors.push_back(std::move(connector));
    t.doc.selection = Selection{SelectionKind::BeltConnector, id};
    sync_after_edit(t.doc, t.run);
    return id;
}

std::uint64_t belt_tool_click(const EditParts& t, Vec2 p) {
    Scene& scene = t.doc.scene;
    if (const std::optional<std::uint64_t> hit = pick_belt_connector(scene, t.view.camera, p)) {
        free_pulley_under(t, *find_by_id(scene.belt_connectors, *hit));
        return *hit;
    }
    const Body* found = body_at(scene, p);
    if (!found) return place_belt_connector(t, p);
    const std::uint64_t host_id = found->id;
    for (const BeltConnector& c : scene.belt_connectors) {
        if (c.body_id == host_id && length(c.local_offset) < 0.15) {
            const BeltConnector copy = c;
            free_pulley_under(t, copy);
            return copy.id;
        }
    }
    commit_undo(t.doc);
    if (std::holds_alternative<PulleyShape>(found->shape)) ensure_pulley_axle(scene, host_id);
    const std::uint64_t id = take_id(scene);
    scene.belt_connectors.push_back(new_mounted_connector(
        id, fmt::format("BC{}", scene.belt_connectors.size() + 1), *find_body(scene, host_id), {0.0, 0.0}));
    sync_after_edit(t.doc, t.run);
    return id;
}

void close_belt_circuit(const EditParts& t, std::vector<std::uint64_t> connector_ids) {
    Scene& scene = t.doc.scene;
    std::vector<std::uint64_t> ids;
    std::vector<Vec2> centres;
    for (std::uint64_t id : connector_ids) {
        if (const BeltConnector* c = find_by_id(scene.belt_connectors, id)) {
            ids.push_back(id);
            centres.push_back(connector_world_pos(scene, *c));
        }
    }
    if (ids.size() < 2) {
        set_status(t.status, "Belt circuit needs at least 2 belt connectors");
        return;
    }
    if (ids.size() > kMaxBeltNodes) {
        set_status(t.status, fmt::format("Belt circuit holds at most {} belt connectors", kMaxBeltNodes));
        return;
    }
    const double side = ids.size() >= 3 && polygon_signed_area(centres) < 0.0 ? -1.0 : 1.0;
    commit_undo(t.doc);
    std::vector<BeltNode> nodes;
    for (std::uint64_t id : ids) nodes.push_back({id, side});
    const std::uint64_t belt_id = take_id(scene);
    scene.belts.push_back(
        new_belt(scene, belt_id, fmt::format("B{}", scene.belts.size() + 1), std::move(nodes)));
    t.doc.selection = Selection{SelectionKind::Belt, belt_id};
    sync_after_edit(t.doc, t.run);
    set_status(t.status, fmt::format("Closed belt circuit across {} connectors", ids.size()));
}

}  // namespace kinora::classic
