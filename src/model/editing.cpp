#include "model/editing.h"

#include "model/geometry.h"

namespace kinora {

std::optional<Vec2> anchor_world_point(const Scene& scene, const Anchor& anchor) {
    if (const auto* w = std::get_if<WorldAnchor>(&anchor)) return w->point;
    const auto& b = std::get<BodyAnchor>(anchor);
    const Body* body = find_body(scene, b.body_id);
    if (!body) return std::nullopt;
    return body_to_world(*body, b.local);
}

}  // namespace kinora
