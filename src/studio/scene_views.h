#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "model/placement.h"
#include "model/scene.h"
#include "physics/previews.h"
#include "physics/runtime.h"
#include "studio/json_out.h"

namespace kinora {

// Pieces shared by the snapshot and the per-frame record. Dangling references never fail: the item is
// left out (an empty optional) or falls back to its stored position.

struct ForceDraw {
    Vec2 start;
    Vec2 vec;  // the force now, N
};
// `first_bodies`: first_index_by_id(scene.bodies).
std::optional<ForceDraw> force_draw(const Scene& scene, const BodyIndexMap& first_bodies,
                                    const AppliedForce& force, double sim_time);

// {ek, ep_grav, ep_elastic, total, w_nc}
void write_energy_view(JsonOut& out, const SceneRuntime& runtime);
// The members "telem" and "weight_decomp" of one body; `links`: support_links(scene).
void write_body_force_report(JsonOut& out, const Scene& scene, const Body& body, const SceneRuntime& runtime,
                             const SupportLinks& links);
// The array of circuit box views.
void write_circuit_box_layout(JsonOut& out, const Scene& scene, const SceneRuntime& runtime);

}  // namespace kinora
