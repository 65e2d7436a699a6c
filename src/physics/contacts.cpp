/*
 * Groups contacts into faces with shared friction and bounce coefficients, and carries body state
 * between the scene's list and the solver's own array, bodies. A load sizes that array and fills
 * it with pose, speed, inverse masses and the cosine and sine of the angle; the reload and store
 * methods index it by position in the list, so a load of the same list must come first. Faces
 * refer to contacts and bodies by index, so they hold only for the lists they were built from.
 * Rotations go through caches keyed by the bits of the angle, which spares work when an angle has
 * not changed.
 */
#include "physics/detail/contacts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "physics/detail/contact_rows.h"

namespace kinora {

namespace {

// A rope or rim slides over a pulley almost freely: its bearing, not the surfaces, sets the friction.
constexpr double kPulleyFriction = 0.02;

// End of the run of contacts from `first` that share the body pair and the normal: the points of one face.
size_t face_end(const std::vector<Contact>& contacts, size_t first) {
    const Contact& f = contacts[first];
    size_t k = first + 1;
    // Each normal is compared with the first one, not with its neighbour, so small deviations
    // cannot add up along the run. For unit normals 0.9999 allows about 0.8 degrees. Only adjacent
    // contacts are joined.
    while (k < contacts.size() && contacts[k].body_a == f.body_a && contacts[k].body_b == f.body_b &&
           dot(contacts[k].normal, f.normal) > 0.9999)
        ++k;
    return k;
}

}  // namespace

// On entry c and s belong to the angle before the turn by d; angle is the one after it.
void turn_far(double angle, double d, double& c, double& s) {
    constexpr double kSmallTurn = 1.0 / 128.0;
    // Written as a negation so that a NaN turn also takes the direct path.
    if (!(std::abs(d) < kSmallTurn)) {
        c = std::cos(angle);
        s = std::sin(angle);
        return;
    }
    const double d2 = d * d;
    // Taylor series in nested form, the sine up to d^5 and the cosine up to d^6. Below 1/128 the
    // first dropped terms are under 1e-18, beneath the rounding of a double near 1.
    const double sd = d * (1.0 - d2 * (1.0 / 6.0) * (1.0 - d2 * (1.0 / 20.0)));
    const double cd = 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0) * (1.0 - d2 * (1.0 / 30.0)));
    // Both old values are kept because c is overwritten before s is worked out from it.
    const double c0 = c, s0 = s;
    c = c0 * cd - s0 * sd;
    s = s0 * cd + c0 * sd;
}

void ContactSolve::begin(const std::vector<Contact>& contacts, const std::vector<Body>& list,
                         const std::vector<InverseMass>& inv, RotationCache* turns) {
    build_faces(contacts, list);
    load(list, inv, turns, nullptr, false);
}

void ContactSolve::load(const std::vector<Body>& list, const std::vector<InverseMass>& inv,
                        RotationCache* turns, const ForRanges* ranges, bool exact, const RotationCache* known,
                        const std::vector<Turn>* placed) {
    bodies.resize(list.size());
    // A cache shorter than the list is ignored as a whole, since load_range looks it up by body
    // index without a check.
    if (known && known->size() < list.size()) known = nullptr;
    if (placed && placed->size() < list.size()) placed = nullptr;
    over(ranges, list.size(),
         [&](size_t begin, size_t end) { load_range(list, inv, turns, exact, known, placed, begin, end); });
}

void ContactSolve::load_range(const std::vector<Body>& list, const std::vector<InverseMass>& inv,
                              RotationCache* turns, bool exact, const RotationCache* known,
                              const std::vector<Turn>* placed, size_t first, size_t last) {
    const auto copy_in = [&](size_t i) -> const Body& {
        const Body& b = list[i];
        SolverBody& s = bodies[i];
        s.pos = b.pos;
        s.angle = b.angle;
        s.vel = b.vel;
        s.omega = b.omega;
        // The speed and pose terms start out equal but are separate fields: store_speeds goes by
        // fixed, store_poses by pose_fixed.
        s.im = s.pose_im = inv[i].mass;
        s.ii = s.pose_ii = inv[i].inertia;
        s.fixed = s.pose_fixed = b.is_static;
        return b;
    };
    if (!turns || exact) {
        // Exact turns, each already at its body's angle: nothing to bring up to date.
        for (size_t i = first; i < last; ++i) {
            const Body& b = copy_in(i);
            const uint64_t bits = std::bit_cast<uint64_t>(b.angle);
            const auto holds = [bits](const Turn& e) { return e.known && e.bits == bits; };
            // A kept turn serves only if its angle matches bit for bit; known is tried before
            // placed, and the cosine and sine are computed when neither fits.
            const Turn t = known && holds(known->turn(i))    ? known->turn(i)
                           : placed && holds((*placed)[i]) ? (*placed)[i]
                                                           : exact_turn(b.angle);
            bodies[i].cos = t.cos;
            bodies[i].sin = t.sin;
        }
        return;
    }
    for (size_t i = first; i < last; ++i) {
        const Body& b = copy_in(i);
        // Works on a copy, so the cache entry itself is not advanced here.
        Turn t = turns->turn(i);
        turn_to(t, b.angle, turns->follows());
        bodies[i].cos = t.cos;
        bodies[i].sin = t.sin;
    }
}

namespace {

// What contact_coefficients reads of a body, to the bit.
struct BodyMaterial {
    // Compared as bits, a NaN equals itself and still allows reuse, while 0.0 and -0.0 differ,
    // which merely costs another computation.
    uint64_t mu_s = 0, mu_k = 0, restitution = 0;
    bool pulley = false;
    bool operator==(const BodyMaterial&) const = default;
};

BodyMaterial body_material(const Body& b) {
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    return {bits(b.mu_s), bits(b.mu_k), bits(b.restitution), std::holds_alternative<PulleyShape>(b.shape)};
}

// The faces of `contacts`, the material of body i from material(i) (anything that is equal only for equal
// materials): the faces of a pile mostly repeat one pair of materials, whose square roots need not be taken
// again.
template <class Material>
void faces_of(const std::vector<Contact>& contacts, const std::vector<Body>& list, const Material& material,
              std::vector<SolverFace>& faces) {
    faces.clear();
    decltype(material(0)) last_a{}, last_b{};
    ContactCoefficients last_k;
    // Needed because the initial last_a and last_b can equal a real material: with kinds, a first
    // pair of 0 and 0 would otherwise match and get coefficients never computed.
    bool known = false;
    for (size_t first = 0; first < contacts.size();) {
        const size_t last = face_end(contacts, first);
        const Contact& lead = contacts[first];
        const auto a = material(lead.body_a), b = material(lead.body_b);
        // The order of the pair counts, so a swapped pair is computed again.
        if (!known || !(a == last_a && b == last_b)) {
            last_k = contact_coefficients(list[lead.body_a], list[lead.body_b]);
            last_a = a;
            last_b = b;
            known = true;
        }
        // The end index is exclusive: if contacts 0 and 1 form the first face, it holds 0 and 2,
        // and the next face starts at 2.
        faces.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                         static_cast<uint32_t>(lead.body_a), static_cast<uint32_t>(lead.body_b), last_k});
        first = last;
    }
}

}  // namespace

void ContactSolve::build_faces(const std::vector<Contact>& contacts, const std::vector<Body>& list) {
    faces_of(contacts, list, [&](size_t i) { return body_material(list[i]); }, faces);
}

// Needs one entry in materials per body, equal only where the materials are equal, as
// material_kinds gives them.
void ContactSolve::build_faces(const std::vector<Contact>& contacts, const std::vector<Body>& list,
                               const std::vector<uint32_t>& materials) {
    faces_of(contacts, list, [&](size_t i) { return materials[i]; }, faces);
}

void material_kinds(const std::vector<Body>& list, std::vector<uint32_t>& kinds) {
    // Past a few materials each further body is a kind of its own: a scene of many materials costs no
    // search, only the roots it would take anyway.
    constexpr size_t kSearched = 16;
    std::vector<BodyMaterial> seen;
    kinds.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const BodyMaterial m = body_material(list[i]);
        const auto at = std::find(seen.begin(), seen.end(), m);
        if (at != seen.end()) {
            kinds[i] = static_cast<uint32_t>(at - seen.begin());
        } else if (seen.size() < kSearched) {
            kinds[i] = static_cast<uint32_t>(seen.size());
            seen.push_back(m);
        } else {
            // Searched kinds run from 0 to 15, so 16 + i cannot clash with them or with another
            // body: body 40 gets 56. Two such bodies of equal material get different kinds, which
            // costs a repeated root but never a wrong coefficient.
            kinds[i] = static_cast<uint32_t>(kSearched + i);
        }
    }
}

namespace {

// A body's pose copied in again; a turn that changed is worked out afresh.
void reload_pose(SolverBody& s, const Body& b) {
    s.pos = b.pos;
    // With the angle unchanged to the bit, the cosine and sine already held stay as they are.
    if (std::bit_cast<uint64_t>(s.angle) == std::bit_cast<uint64_t>(b.angle)) return;
    s.angle = b.angle;
    s.cos = std::cos(b.angle);
    s.sin = std::sin(b.angle);
}

}  // namespace

void ContactSolve::reload_poses(const std::vector<Body>& list) {
    for (size_t i = 0; i < list.size(); ++i) reload_pose(bodies[i], list[i]);
}

void ContactSolve::reload_poses(const std::vector<Body>& list, const std::vector<uint32_t>& which) {
    for (const uint32_t i : which) reload_pose(bodies[i], list[i]);
}

// Masses and fixed flags stay as last loaded.
void ContactSolve::reload_motion(const std::vector<Body>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        SolverBody& s = bodies[i];
        reload_pose(s, list[i]);
        s.vel = list[i].vel;
        s.omega = list[i].omega;
    }
}

void ContactSolve::store_poses(std::vector<Body>& list) const {
    for (size_t i = 0; i < list.size(); ++i) {
        if (bodies[i].pose_fixed) continue;
        list[i].pos = bodies[i].pos;
        list[i].angle = bodies[i].angle;
    }
}

void ContactSolve::store_poses(std::vector<Body>& list, const std::vector<uint32_t>& which) const {
    for (const uint32_t i : which) {
        if (bodies[i].pose_fixed) continue;
        list[i].pos = bodies[i].pos;
        list[i].angle = bodies[i].angle;
    }
}

// The cache is sized before the ranges run, so each range touches only its own bodies' entries.
// The turn is taken after the angle is stored, so it matches the list.
void ContactSolve::store_poses(std::vector<Body>& list, RotationCache& exact, const ForRanges* ranges) const {
    exact.size_for(list.size());
    over(ranges, list.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (!bodies[i].pose_fixed) {
                list[i].pos = bodies[i].pos;
                list[i].angle = bodies[i].angle;
            }
            // A static body keeps its angle: its turn of the last substep stands.
            exact.turn(i) = exact_turn(list[i].angle, exact.turn(i));
        }
    });
}

void ContactSolve::store_speeds(std::vector<Body>& list) const {
    for (size_t i = 0; i < list.size(); ++i) {
        if (bodies[i].fixed) continue;
        list[i].vel = bodies[i].vel;
        list[i].omega = bodies[i].omega;
    }
}

// Stored under the bits of the solver's angle, so a later lookup matches only a body still at that
// angle. The cache must already have an entry per body.
void ContactSolve::store_turns(RotationCache& turns) const {
    for (size_t i = 0; i < bodies.size(); ++i) {
        const SolverBody& s = bodies[i];
        turns.turn(i) = {std::bit_cast<uint64_t>(s.angle), s.cos, s.sin, true};
    }
}

void ContactSolve::take_sums(const std::vector<Vec2>& friction) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (!bodies[i].fixed) bodies[i].friction_sum = friction[i];
    }
}

// Counterpart of take_sums; entries of fixed bodies are left untouched in both directions.
void ContactSolve::give_sums(std::vector<Vec2>& friction) const {
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (!bodies[i].fixed) friction[i] = bodies[i].friction_sum;
    }
}

// Friction coefficients of 0.4 and 0.9 give sqrt(0.36) = 0.6. A pulley on either side replaces
// both friction values but not the restitution.
ContactCoefficients contact_coefficients(const Body& a, const Body& b) {
    ContactCoefficients k;
    if (std::holds_alternative<PulleyShape>(a.shape) || std::holds_alternative<PulleyShape>(b.shape)) {
        k.mu_s = kPulleyFriction;
        k.mu_k = kPulleyFriction;
    } else {
        // Geometric mean; a negative (or undefined) product holds nothing.
        k.mu_s = std::sqrt(std::fmax(a.mu_s * b.mu_s, 0.0));
        k.mu_k = std::sqrt(std::fmax(a.mu_k * b.mu_k, 0.0));
    }
    // The bouncier body decides: 0.2 against 0.5 gives 0.5. If one value is NaN, fmax returns the
    // other.
    k.restitution = std::fmax(a.restitution, b.restitution);
    return k;
}

}  // namespace kinora
