#pragma once

// What lies under the pointer on the classic canvas beyond the item a click selects (the scene model's
// `pick_at`): anchor points for links and the ruler, circuit-box pins, belt connectors, the handles of a
// selected body, and the small lookups of the wheel, belt and electric tools. Pixel tolerances are divided
// by the camera's scale.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/camera.h"
#include "gui_kit/types.h"
#include "model/scene.h"
#include "model/view.h"

namespace kinora {

// The grid point nearest to `q` when snapping is on (halves away from zero), else `q` itself.
Vec2 snap_point(const ViewOptions& view, Vec2 q);

// A two-finger gesture: the world follows the fingers, then zooms about their centre.
void pan_zoom_camera(Camera& camera, const gui::Rect& rect, gui::Point centre, gui::Point translation,
                     float zoom);

// An anchor for a link end: a point on a body (its centre, a box's edge middle, a polygon's vertex or
// edge middle when near) or a free world point, snapped to the grid.
struct AnchorPick {
    Anchor anchor;
    Vec2 point;  // where the anchor stands now
};
AnchorPick pick_body(const Scene& scene, const Camera& camera, const ViewOptions& view, bool include_pulleys,
                     Vec2 p);

// A circuit-box pin within 18 px: the box, the port component, its side and where it stands.
struct CircuitPinHit {
    std::uint64_t circuit_id = 0;
    std::uint64_t port_id = 0;
    bool out = false;
    Vec2 point;
};
std::optional<CircuitPinHit> pick_circuit_pin(const Scene& scene, const Camera& camera, Vec2 p);

// The topmost belt connector within its radius (at least 16 px) of `p`: of the scene, or of `among` (the
// belt tool's planned connectors, placed on the scene's bodies).
std::optional<std::uint64_t> pick_belt_connector(const Scene& scene, const std::vector<BeltConnector>& among,
                                                 const Camera& camera, Vec2 p);
std::optional<std::uint64_t> pick_belt_connector(const Scene& scene, const Camera& camera, Vec2 p);

// The rotation handle, 26 px beyond the bounding circle on the body's local +y axis.
Vec2 body_handle_point(const Body& body, const Camera& camera);
// The launch-velocity handle's tip; none for a static body or one at rest.
std::optional<Vec2> velocity_handle_point(const Body& body);

// The last listed non-static body that is not a wheel and contains `p` (a new wheel's host).
const Body* pick_dynamic_body(const std::vector<Body>& bodies, Vec2 p);

struct BodyGrab {
    std::uint64_t body_id = 0;
    std::string label;
    Vec2 local;
};
BodyGrab grab_body_point(const Body& body, Vec2 p);
// Where a connector dragged to `p` mounts on its host: the centre when near it, else `p` in the body frame.
Vec2 body_attach_point(const Body& body, Vec2 p, double scale);

// Electric tool lookups: (box id, port component id).
std::optional<std::pair<std::uint64_t, std::uint64_t>> first_box_with_out_port(
    const std::vector<CircuitModule>& circuits);
std::optional<std::pair<std::uint64_t, std::uint64_t>> first_free_generator_port(
    const std::vector<CircuitModule>& circuits);
std::optional<PortInputMode> in_port_mode(const CircuitModule& box, std::uint64_t port_id);
std::optional<std::uint64_t> default_in_port(const CircuitModule& box);

}  // namespace kinora
