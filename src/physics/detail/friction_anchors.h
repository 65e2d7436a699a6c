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

// The anchor of every face of the substep's contacts, set at the face's first contact: the face's mean
// point at the start-of-substep poses, less the slip left over when the face held in the last substep.
void anchor_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                  const std::vector<BodyPose>& start, const HeldFaces& held,
                  std::vector<FrictionAnchor>& anchors);

// Lowers each contact's allowance (set by prepare_contacts) to what its face was allowed in the last
// substep less `share` (plus what this substep's push-out sank into it), when the face touched then, but
// never so far that more than kOverlapSlop is left to the solver; replaces `kept` by this substep's faces.
void limit_allowances(std::vector<Contact>& contacts, const std::vector<Body>& bodies, double share,
                      FaceAllowances& kept);

// After the substep's position solve: the faces whose static friction held, with their leftover slip.
void keep_held_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                     const std::vector<FrictionAnchor>& anchors, HeldFaces& held);

// The world step's forms of the three above: over the solve's `faces`, the work per face on `ranges` when
// given, the bodies' ids from `ids` (by index, as the bodies': a short list that a large scene keeps in
// cache, where each body's record costs a line or two). prepare_faces is limit_allowances and anchor_faces
// in one pass, `start_turns` holding the exact rotations of the start poses; keep_held_faces takes the
// current poses from the solve's bodies (the scene's, stored) and `turns` holds their rotations; `now` and
// `holds` are buffers.
void prepare_faces(std::vector<Contact>& contacts, const std::vector<uint64_t>& ids, double share,
                   FaceAllowances& kept, const std::vector<BodyPose>& start, const HeldFaces& held,
                   std::vector<FrictionAnchor>& anchors, const std::vector<SolverFace>& faces,
                   FaceAllowances& now, RotationCache& start_turns, const ForRanges* ranges);
void keep_held_faces(const std::vector<Contact>& contacts, const ContactSolve& solve,
                     const std::vector<uint64_t>& ids, const std::vector<FrictionAnchor>& anchors,
                     HeldFaces& held, RotationCache& turns, std::vector<char>& holds, const ForRanges* ranges);

}  // namespace kinora
