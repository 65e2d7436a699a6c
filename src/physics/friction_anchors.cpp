#include "physics/detail/friction_anchors.h"

#include <algorithm>
#include <cmath>

#include "collision/prepare_contacts.h"
#include "physics/detail/contact_rows.h"

namespace kinora {

namespace {

// R(angle)·v and R(−angle)·v with `t`, the turn of `angle`, as RotationCache::rotate and unrotate give them.
[[gnu::always_inline]] inline Vec2 rotated(const Turn& t, Vec2 v) {
    return {v.x * t.cos - v.y * t.sin, v.x * t.sin + v.y * t.cos};
}
[[gnu::always_inline]] inline Vec2 unrotated(const Turn& t, double angle, Vec2 v) {
    if (!std::isfinite(angle)) return rotate(v, -angle);
    const double c = t.cos, s = -t.sin;
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Slip of a face away from its anchor, as anchored_slip, for a pass over the bodies' poses, with their turns.
template <class Pose>
double slip_of_bodies(const Contact& lead, const Pose& a, const Pose& b, const FrictionAnchor& anchor,
                      const Turn& turn_a, const Turn& turn_b) {
    const Vec2 held_a = a.pos + rotated(turn_a, anchor.local_a);
    const Vec2 held_b = b.pos + rotated(turn_b, anchor.local_b);
    return dot(held_a - held_b - rotated(turn_b, anchor.offset_b), Vec2{-lead.normal.y, lead.normal.x});
}

// The first entry of a list in ascending body pairs whose pair is not below (a, b).
template <class List>
typename List::const_iterator first_of_pair(const List& list, size_t a, size_t b) {
    return std::lower_bound(list.begin(), list.end(), std::pair{a, b},
                            [](const auto& entry, const std::pair<size_t, size_t>& pair) {
                                return std::pair{entry.a, entry.b} < pair;
                            });
}

// first_of_pair, searched on from `from`, the entry found for an earlier face: the faces run in ascending
// pairs as the lists do, so the search mostly steps over an entry or two.
template <class List>
[[gnu::always_inline]] inline typename List::const_iterator seek_pair(const List& list,
                                                                      typename List::const_iterator from,
                                                                      size_t a, size_t b) {
    // As std::pair's <, spelled out: its three-way form costs several times as much.
    const auto below = [&](typename List::const_iterator e) { return e->a < a || (e->a == a && e->b < b); };
    if (from != list.begin() && !below(from - 1)) return first_of_pair(list, a, b);
    while (from != list.end() && below(from)) ++from;
    return from;
}

// The mean points of a face's contacts on either body, in the bodies' frames.
struct FaceMeans {
    Vec2 local_a, local_b;
};

[[gnu::always_inline]] inline FaceMeans face_means(const std::vector<Contact>& contacts, const SolverFace& face) {
    FaceMeans mean;
    for (size_t m = face.first; m < face.last; ++m) {
        mean.local_a += contacts[m].local_a;
        mean.local_b += contacts[m].local_b;
    }
    const double share = 1.0 / static_cast<double>(face.last - face.first);
    mean.local_a = mean.local_a * share;
    mean.local_b = mean.local_b * share;
    return mean;
}

// The anchor of one face (anchor_faces) with its mean points, `turns` holding the start poses' rotations;
// `at`: where the last face's search in `held` ended.
template <class Ids>
[[gnu::always_inline]] inline void anchor_face(const std::vector<Contact>& contacts, const Ids& ids,
                                               const std::vector<BodyPose>& start, const HeldFaces& held,
                                               std::vector<FrictionAnchor>& anchors, const SolverFace& face,
                                               const FaceMeans& mean, RotationCache& turns,
                                               HeldFaces::const_iterator& at) {
    const size_t first = face.first;
    const Contact& lead = contacts[first];
    const BodyPose& pa = start[lead.body_a];
    const BodyPose& pb = start[lead.body_b];
    FrictionAnchor k;
    k.local_a = mean.local_a;
    k.local_b = mean.local_b;
    // Each body's turn brought to its angle once, for all the points turned with it.
    const Turn& turn_a = turn_to(turns.turn(lead.body_a), pa.angle, turns.follows());
    const Turn& turn_b = turn_to(turns.turn(lead.body_b), pb.angle, turns.follows());
    Vec2 offset = pa.pos + rotated(turn_a, k.local_a) - (pb.pos + rotated(turn_b, k.local_b));
    // Both lists run in ascending body pairs; a pair may hold several faces.
    const Vec2 normal_b = unrotated(turn_b, pb.angle, lead.normal);
    at = seek_pair(held, at, lead.body_a, lead.body_b);
    for (auto h = at; h != held.end() && h->a == lead.body_a && h->b == lead.body_b; ++h) {
        if (h->id_a != ids[lead.body_a] || h->id_b != ids[lead.body_b]) break;
        if (!(dot(h->normal_b, normal_b) > 0.999)) continue;
        offset -= Vec2{-lead.normal.y, lead.normal.x} * h->slip;
        k.prior_tangent = h->tangent;
        k.prior_load = h->load;
        break;
    }
    k.offset_b = unrotated(turn_b, pb.angle, offset);
    anchors[first] = k;
}

// A resting face's points move by micrometres from substep to substep; a toothed pair touches on faces of one
// normal a tooth apart, which must not stand in for each other.
constexpr double kSameFace = 1e-3;  // m, between the faces' mean points

// The allowance of one face's contacts (limit_allowances), with its entry of the new list; `local_b` the
// face's mean point on body b; `at` as for anchor_face.
template <class Ids>
[[gnu::always_inline]] inline void limit_face(std::vector<Contact>& contacts, const Ids& ids, double share,
                                              const FaceAllowances& kept, const SolverFace& face, Vec2 local_b,
                                              FaceAllowance& now, FaceAllowances::const_iterator& at) {
    const size_t first = face.first, last = face.last;
    const Contact& lead = contacts[first];
    const uint64_t id_a = ids[lead.body_a], id_b = ids[lead.body_b];
    // Both lists run in ascending body pairs; a pair may touch on several faces.
    at = seek_pair(kept, at, lead.body_a, lead.body_b);
    for (auto k = at; k != kept.end() && k->a == lead.body_a && k->b == lead.body_b; ++k) {
        if (k->id_a != id_a || k->id_b != id_b) break;
        if (!(dot(k->normal, lead.normal) > 0.999) ||
            !(length_sq(k->local_b - local_b) < kSameFace * kSameFace))
            continue;
        const double shrunk = std::max(k->allowance - share, 0.0);
        for (size_t m = first; m < last; ++m) {
            Contact& c = contacts[m];
            // What a push-out of another pair sank into this face is old overlap like the rest. And the face
            // is never asked for more than the slop at once: what the solver removes becomes speed (2 mm is
            // 3.8 m/s at 32 substeps), while deeper overlap goes to the push-out, which keeps speeds as they
            // are.
            const double floor = std::max(c.allowance - (kOverlapSlop - share), 0.0);
            c.allowance = std::max(std::min(c.allowance, shrunk + c.pushed_in), floor);
        }
        break;
    }
    double allowance = 0.0;
    for (size_t m = first; m < last; ++m) allowance = std::max(allowance, contacts[m].allowance);
    now = {lead.body_a, lead.body_b, id_a, id_b, lead.normal, local_b, allowance};
}

}  // namespace

void prepare_faces(std::vector<Contact>& contacts, const std::vector<uint64_t>& ids, double share,
                   FaceAllowances& kept, const std::vector<BodyPose>& start, const HeldFaces& held,
                   std::vector<FrictionAnchor>& anchors, const std::vector<SolverFace>& faces,
                   FaceAllowances& now, RotationCache& start_turns, const ForRanges* ranges) {
    anchors.resize(contacts.size());
    now.resize(faces.size());
    if (start_turns.size() < start.size()) start_turns.size_for(start.size());
    over(ranges, faces.size(), [&](size_t begin, size_t end) {
        auto kept_at = kept.cbegin();
        auto held_at = held.begin();
        for (size_t f = begin; f < end; ++f) {
            // The allowances change no contact point: both halves share the face's means.
            const FaceMeans mean = face_means(contacts, faces[f]);
            limit_face(contacts, ids, share, kept, faces[f], mean.local_b, now[f], kept_at);
            anchor_face(contacts, ids, start, held, anchors, faces[f], mean, start_turns, held_at);
        }
    });
    kept.swap(now);
}

namespace {

// keep_held_faces over `faces`, the bodies' ids and poses (pos and angle) by index from `ids` and `poses`.
template <class Ids, class Poses>
void keep_held(const std::vector<Contact>& contacts, const Ids& ids, const Poses& poses,
               const std::vector<FrictionAnchor>& anchors, const std::vector<double>& impacts,
               HeldFaces& held, const std::vector<SolverFace>& faces, RotationCache& turns,
               std::vector<char>& holds, const ForRanges* ranges) {
    if (turns.size() < poses.size()) turns.size_for(poses.size());
    // The lists' storage, read once: the records written below might otherwise alias them.
    const SolverFace* const face_list = faces.data();
    const Contact* const contact_list = contacts.data();
    const FrictionAnchor* const anchor_list = anchors.data();
    const double* const impact_list = impacts.data();
    const bool follows = turns.follows();
    // Whether a face held, and if so its record.
    const auto held_face = [&, face_list, contact_list, anchor_list, impact_list, follows](size_t face,
                                                                                           HeldFace& out) {
        const size_t first = face_list[face].first, last = face_list[face].last;
        const Contact* const from = contact_list + first;
        const Contact* const to = contact_list + last;
        const Contact* const touching =
            std::find_if(from, to, [](const Contact& c) { return c.normal_lambda > 0; });
        if (!(touching != to && touching->sticking)) return false;
        const Contact& lead = *from;
        const auto& a = poses[lead.body_a];
        const auto& b = poses[lead.body_b];
        double load = 0.0;
        for (const Contact* c = from; c != to; ++c) load += std::max(c->normal_lambda, 0.0);
        // The load its limit stood on: a landing held by its impact has that impact's friction to draw on
        // in the next substep too, which judges both together.
        load = std::max(load, impact_list[face]);
        // Each body's turn brought to its angle once, for all the points turned with it.
        const Turn& turn_a = turn_to(turns.turn(lead.body_a), a.angle, follows);
        const Turn& turn_b = turn_to(turns.turn(lead.body_b), b.angle, follows);
        out = {lead.body_a,
               lead.body_b,
               ids[lead.body_a],
               ids[lead.body_b],
               unrotated(turn_b, b.angle, lead.normal),
               slip_of_bodies(lead, a, b, anchor_list[first], turn_a, turn_b),
               lead.tangent_lambda,
               load};
        return true;
    };
    if (!ranges) {
        // On one thread the held ones go straight into their places.
        held.resize(faces.size());
        size_t kept = 0;
        for (size_t face = 0; face < faces.size(); ++face) {
            if (held_face(face, held[kept])) ++kept;
        }
        held.resize(kept);
        return;
    }
    // Every face's record in its place, then the held ones in order.
    held.resize(faces.size());
    holds.resize(faces.size());
    (*ranges)(faces.size(), [&](size_t begin, size_t end) {
        for (size_t face = begin; face < end; ++face) holds[face] = held_face(face, held[face]);
    });
    size_t kept = 0;
    for (size_t face = 0; face < faces.size(); ++face) {
        if (holds[face]) held[kept++] = held[face];
    }
    held.resize(kept);
}

}  // namespace

void keep_held_faces(const std::vector<Contact>& contacts, const ContactSolve& solve,
                     const std::vector<uint64_t>& ids, const std::vector<FrictionAnchor>& anchors,
                     const std::vector<double>& impacts, HeldFaces& held, RotationCache& turns,
                     std::vector<char>& holds, const ForRanges* ranges) {
    keep_held(contacts, ids, solve.bodies, anchors, impacts, held, solve.faces, turns, holds, ranges);
}

}  // namespace kinora
