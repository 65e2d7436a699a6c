#include "physics/detail/face_colours.h"

#include <bit>

#include "physics/detail/position_solve.h"

namespace kinora {

void colour_faces(const ContactSolve& solve, FaceColours& out) {
    constexpr uint32_t kShared = FaceColours::kColours;
    const size_t faces = solve.faces.size();
    out.used.assign(solve.bodies.size(), 0);
    out.colour_of.resize(faces);
    uint32_t count[kShared + 1] = {};
    for (size_t i = 0; i < faces; ++i) {
        const SolverFace& f = solve.faces[i];
        const bool moves_a = !solve.bodies[f.a].pose_fixed, moves_b = !solve.bodies[f.b].pose_fixed;
        const uint64_t taken = (moves_a ? out.used[f.a] : 0) | (moves_b ? out.used[f.b] : 0);
        uint32_t c = kShared;
        if (~taken != 0) {
            c = static_cast<uint32_t>(std::countr_zero(~taken));
            const uint64_t bit = uint64_t{1} << c;
            if (moves_a) out.used[f.a] |= bit;
            if (moves_b) out.used[f.b] |= bit;
        }
        out.colour_of[i] = c;
        ++count[c];
    }
    out.colour_begin.clear();
    out.fill.assign(kShared + 1, 0);
    uint32_t at = 0;
    for (uint32_t c = 0; c <= kShared; ++c) {
        if (count[c] == 0) continue;
        out.colour_begin.push_back(at);
        out.fill[c] = at;
        at += count[c];
    }
    out.colour_begin.push_back(at);
    out.shared = count[kShared] != 0;
    // Within an independent colour the faces of two points first, then the others: the forces the passes book
    // on a body are summed in this order.
    out.face_of.resize(faces);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < faces; ++i) {
            const uint32_t c = out.colour_of[i];
            const bool two = solve.faces[i].last - solve.faces[i].first == 2;
            if (c != kShared && two != (pass == 0)) continue;
            if (c == kShared && pass == 1) continue;
            out.face_of[out.fill[c]++] = static_cast<uint32_t>(i);
        }
    }
}

void colour_groups(const ContactSolve& solve, const FaceColours& colours, const ColourPlan* plan,
                   FaceGroups& out) {
    const size_t count = colours.face_of.size();
    out.face_of = colours.face_of;
    out.faces.resize(count);
    out.share_of.assign(count, FaceGroups::kNoShare);
    out.shared.clear();
    for (size_t k = 0; k < count; ++k) {
        const SolverFace& f = solve.faces[out.face_of[k]];
        out.faces[k] = f.first;
        // A static body's bookings are kept aside per face and added in face order once the faces are done:
        // many faces of one colour touch the same ground.
        if (!solve.bodies[f.a].fixed && !solve.bodies[f.b].fixed) continue;
        out.share_of[k] = static_cast<uint32_t>(out.shared.size());
        out.shared.push_back(static_cast<uint32_t>(k));
    }
    out.shares.resize(out.shared.size());
    out.group_begin.clear();
    if (plan) {
        for (uint32_t e = 0; e < plan->per_iteration; ++e) out.group_begin.push_back(plan->pieces[e].first);
        out.forward = plan->forward;  // a few hundred entries, into the buffers of the last
    } else {
        for (uint32_t c = 0; c < colours.colours(); ++c) out.group_begin.push_back(colours.colour_begin[c]);
    }
    out.group_begin.push_back(static_cast<uint32_t>(count));
}

}  // namespace kinora
