#pragma once

// The construction helpers the canvas tools and the keyboard share.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/classic_app.h"

namespace kinora::classic {

// A polygon body from the drawn points (one undo snapshot; nothing when the points make no area).
void finish_polygon(const EditParts& parts, std::vector<Vec2> points, bool is_static);
// A belt over the collected connectors, the planned ones mounted first and the pulleys under it freed to
// turn (one undo snapshot for all of it; nothing with fewer than two that still have their body).
void close_belt_circuit(const EditParts& parts, gesture::BeltNodes nodes);
// The same over connectors of the scene alone.
void close_belt_circuit(const EditParts& parts, std::vector<std::uint64_t> connector_ids);

// Size, teeth and turn of a new cogwheel at `centre`: meshed with a neighbouring gear when one is close.
struct CogFit {
    double radius = 0.0;  // pitch radius
    double tooth_depth = 0.0;
    double phase = 0.0;  // angle of the new body
    std::uint32_t teeth = 12;
    bool meshed = false;
};
CogFit fit_cogwheel(const SceneDocument& doc, const ToolState& tools, Vec2 centre, double radius);

// A pulley's axle motor as the Pin/Motor tool and the pulley's menu switch it on: 3 rad/s with 80 N·m, to
// lift what hangs from it. A motor already on keeps its settings.
void switch_on_pulley_motor(PinJoint& axle);

// A belt connector at `p`: on the body there (at its centre when near it), else a freestanding idler.
// One undo snapshot; selects it. Returns its id.
std::uint64_t place_belt_connector(const EditParts& parts, Vec2 p);
// The belt tool's click: the connector under `p` (of the scene, or one the belt plans), the one at the
// centre of the body there, else a connector planned in `nodes` on that body or, over empty space, a new
// idler. Changes nothing in the scene: the belt makes the planned ones when it is closed.
std::uint64_t belt_tool_click(const EditParts& parts, gesture::BeltNodes& nodes, Vec2 p);
// The connector of the scene or of the belt being collected under `p` (the last listed first), hit within
// its radius or 16 px.
std::optional<std::uint64_t> pick_belt_stop(const Scene& scene, const gesture::BeltNodes& nodes,
                                            const Camera& camera, Vec2 p);

// A circuit box port component and the box it belongs to: (box id, port component id).
using CircuitPort = std::pair<std::uint64_t, std::uint64_t>;
// A motor or dynamo on the axle pin under `p`, or on the pin of the turning body there (one is added when
// it has none). None when nothing there can turn; the caller takes the undo snapshot and refreshes.
std::optional<std::uint64_t> attach_axle_device(const EditParts& parts, ElectricDeviceKind kind,
                                                std::optional<CircuitPort> source, Vec2 p);

// The world outline of a preset polygon dragged from `start` (its centre) to `end`: mode 1 a regular
// N-gon with `param` sides, 2 a five-pointed star, 3 an L-bar; anything else a pentagon.
std::vector<Vec2> preset_polygon_outline(std::uint64_t mode, std::uint64_t param, Vec2 start, Vec2 end);

// What drives a circuit box's IN port (none unlinks it); replaces the port's source when it has a link
// already, else the port gets a new link.
void set_circuit_in_link(CircuitModule& box, std::uint64_t port_id, std::optional<InLinkSource> source);

}  // namespace kinora::classic
