#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/canvas_tools.h"
#include "app/tools.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"

namespace kinora::classic {

namespace {

// A belt over a pulley held fixed frees it to turn on an axle; the caller has taken the undo snapshot.
void free_pulley_under(Scene& scene, const BeltConnector& connector) {
    if (!connector.body_id) return;
    const Body* host = find_body(scene, *connector.body_id);
    if (!host || !std::holds_alternative<PulleyShape>(host->shape)) return;
    if (!host->is_static && !host->lock_rotation) return;
    ensure_pulley_axle(scene, host->id);
}

// A connector at `p` as the belt tool and the connector mode make it, without its id and label: on the
// body there (at its centre when near it), else a freestanding idler at the snapped point.
BeltConnector connector_at(const ViewState& view, Vec2 p, const Body* host) {
    const Vec2 q = snapped(view, p);
    if (!host) return new_idler_connector(0, "", finite(q) ? q : Vec2{}, 0.35);
    const double near = std::max({16.0 / view.camera.scale, 0.18, 0.45 * shape_bounding_radius(host->shape)});
    Vec2 offset{0.0, 0.0};
    if (length(p - host->pos) > near && finite(q)) offset = world_to_body(*host, q);
    return new_mounted_connector(0, "", *host, offset);
}

// An id no connector of the scene or of the plan has, from the top of the range down.
std::uint64_t stand_in_id(const Scene& scene, const gesture::BeltNodes& nodes) {
    std::uint64_t id = std::numeric_limits<std::uint64_t>::max();
    const auto taken = [&](std::uint64_t candidate) {
        return find_by_id(scene.belt_connectors, candidate) || find_by_id(nodes.planned, candidate);
    };
    while (taken(id)) --id;
    return id;
}

}  // namespace

std::uint64_t place_belt_connector(const EditParts& parts, Vec2 p) {
    take_undo_step(parts.doc);
    Scene& scene = parts.doc.scene;
    const std::uint64_t id = take_id(scene);
    const std::string label = fmt::format("BC{}", scene.belt_connectors.size() + 1);
    BeltConnector connector;
    if (const Body* found = body_at(scene, p)) {
        const std::uint64_t host_id = found->id;
        if (std::holds_alternative<PulleyShape>(found->shape)) ensure_pulley_axle(scene, host_id);
        const Body& host = *find_body(scene, host_id);
        connector = connector_at(parts.view, p, &host);
        set_status(parts.status, fmt::format("Mounted belt connector on {}", host.label));
    } else {
        connector = connector_at(parts.view, p, nullptr);
        set_status(parts.status, "Placed freestanding idler belt connector");
    }
    connector.id = id;
    connector.label = label;
    scene.belt_connectors.push_back(std::move(connector));
    parts.doc.selection = Selection{SelectionKind::BeltConnector, id};
    sync_after_edit(parts.doc, parts.run);
    return id;
}

std::optional<std::uint64_t> pick_belt_stop(const Scene& scene, const gesture::BeltNodes& nodes,
                                            const Camera& camera, Vec2 p) {
    if (const std::optional<std::uint64_t> hit = pick_belt_connector(scene, nodes.planned, camera, p))
        return hit;
    return pick_belt_connector(scene, camera, p);
}

std::uint64_t belt_tool_click(const EditParts& parts, gesture::BeltNodes& nodes, Vec2 p) {
    const Scene& scene = parts.doc.scene;
    if (const std::optional<std::uint64_t> hit = pick_belt_stop(scene, nodes, parts.view.camera, p))
        return *hit;
    const Body* found = body_at(scene, p);
    if (found) {
        for (const BeltConnector& c : scene.belt_connectors)
            if (c.body_id == found->id && length(c.local_offset) < 0.15) return c.id;
        for (const BeltConnector& c : nodes.planned)
            if (c.body_id == found->id && length(c.local_offset) < 0.15) return c.id;
    }
    // The belt tool mounts a connector at the centre of the body clicked.
    BeltConnector planned =
        found ? new_mounted_connector(0, "", *found, {0.0, 0.0}) : connector_at(parts.view, p, nullptr);
    planned.id = stand_in_id(scene, nodes);
    nodes.planned.push_back(std::move(planned));
    return nodes.planned.back().id;
}

void close_belt_circuit(const EditParts& parts, std::vector<std::uint64_t> connector_ids) {
    close_belt_circuit(parts, gesture::BeltNodes{std::move(connector_ids), {}});
}

void close_belt_circuit(const EditParts& parts, gesture::BeltNodes nodes) {
    Scene& scene = parts.doc.scene;
    // What is left of the collected stops: a connector of the scene, or a planned one whose body is still
    // there (an undo while collecting may have taken it).
    std::vector<std::uint64_t> stops;
    std::vector<Vec2> centres;
    for (std::uint64_t id : nodes.connector_ids) {
        const BeltConnector* c = find_by_id(scene.belt_connectors, id);
        if (!c) c = find_by_id(nodes.planned, id);
        if (!c || (c->body_id && !find_body(scene, *c->body_id))) continue;
        if (std::find(stops.begin(), stops.end(), id) != stops.end()) continue;
        stops.push_back(id);
        centres.push_back(connector_world_pos(scene, *c));
    }
    if (stops.size() < 2) {
        set_status(parts.status, "Belt circuit needs at least 2 belt connectors");
        return;
    }
    if (stops.size() > kMaxBeltNodes) {
        set_status(parts.status, fmt::format("Belt circuit holds at most {} belt connectors", kMaxBeltNodes));
        return;
    }
    const double side = stops.size() >= 3 && polygon_signed_area(centres) < 0.0 ? -1.0 : 1.0;
    take_undo_step(parts.doc);
    std::vector<BeltNode> belt_nodes;
    for (std::uint64_t id : stops) {
        const BeltConnector* planned = find_by_id(nodes.planned, id);
        if (planned && !find_by_id(scene.belt_connectors, id)) {
            // Mounted on its body as the body is now; a pulley under it turns on an axle.
            BeltConnector made = *planned;
            if (made.body_id) {
                const std::uint64_t host = *made.body_id;
                if (std::holds_alternative<PulleyShape>(find_body(scene, host)->shape))
                    ensure_pulley_axle(scene, host);
                made = new_mounted_connector(0, "", *find_body(scene, host), planned->local_offset);
            }
            made.id = take_id(scene);
            made.label = fmt::format("BC{}", scene.belt_connectors.size() + 1);
            scene.belt_connectors.push_back(std::move(made));
            id = scene.belt_connectors.back().id;
        } else {
            free_pulley_under(scene, *find_by_id(scene.belt_connectors, id));
        }
        belt_nodes.push_back({id, side});
    }
    const std::uint64_t belt_id = take_id(scene);
    scene.belts.push_back(
        new_belt(scene, belt_id, fmt::format("B{}", scene.belts.size() + 1), std::move(belt_nodes)));
    parts.doc.selection = Selection{SelectionKind::Belt, belt_id};
    sync_after_edit(parts.doc, parts.run);
    set_status(parts.status, fmt::format("Closed belt circuit across {} connectors", stops.size()));
}

}  // namespace kinora::classic
