#pragma once

#include <vector>

#include "physics/detail/contacts.h"

namespace kinora {

// Where static friction holds a face to: a point on each body (body frames) and the offset between them
// (body b's frame) at which the face counts as unmoved; with the friction and normal multipliers of the
// last substep when the face held there.
struct FrictionAnchor {
    Vec2 local_a, local_b, offset_b;
    double prior_tangent = 0.0, prior_load = 0.0;
};

// Both work over the solve's `faces`, per face on `ranges` when given, with the bodies' ids from `ids` (by
// index, as the bodies': a short list that a large scene keeps in cache, where each body's record costs a
// line or two).
// prepare_faces, before the position solve, in one pass: lowers each contact's allowance (set by
// prepare_contacts) to what its face was allowed in the last substep less `share` (plus what this substep's
// push-out sank into it), when the face touched then, but never so far that more than kOverlapSlop is left
// to the solver, and replaces `kept` by this substep's faces (`now` a buffer); and sets the anchor of every
// face at its first contact: the face's mean point at the start-of-substep poses, less the slip left over
// when the face held in the last substep (`start_turns`: the exact rotations of the start poses).
// keep_held_faces, after the position solve: the faces whose static friction held, with their leftover
// slip, from the current poses of the solve's bodies (the scene's, stored), whose rotations `turns` holds
// (`holds` a buffer), and the load their limit stood on: their normal multipliers', or their `impacts`
// (per face, as the position rows have them) where larger.
void prepare_faces(std::vector<Contact>& contacts, const std::vector<uint64_t>& ids, double share,
                   FaceAllowances& kept, const std::vector<BodyPose>& start, const HeldFaces& held,
                   std::vector<FrictionAnchor>& anchors, const std::vector<SolverFace>& faces,
                   FaceAllowances& now, RotationCache& start_turns, const ForRanges* ranges);
void keep_held_faces(const std::vector<Contact>& contacts, const ContactSolve& solve,
                     const std::vector<uint64_t>& ids, const std::vector<FrictionAnchor>& anchors,
                     const std::vector<double>& impacts, HeldFaces& held, RotationCache& turns,
                     std::vector<char>& holds, const ForRanges* ranges);

}  // namespace kinora
