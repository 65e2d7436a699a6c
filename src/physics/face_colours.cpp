#include "physics/detail/face_colours.h"

#include <bit>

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
    // Within an independent colour the faces of two points first, the ones the position iterations solve in
    // lanes, then the others.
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

}  // namespace kinora
