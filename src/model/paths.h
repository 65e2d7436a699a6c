#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/placement.h"
#include "model/rotation_cache.h"
#include "model/scene.h"

namespace kinora {

// Where a cable lies on one pulley it passes over.
struct PulleyContact {
    Vec2 reaction_dir;        // −(dir_back + dir_forward), not normalised
    Vec2 dir_back;            // along the arriving run, away from the pulley towards end A
    Vec2 dir_forward;         // along the leaving run, away from the pulley towards end B
    uint64_t body_index = 0;  // index into scene.bodies at the time of the call
    double sign = 1.0;
    double radius = 0.0;
    double wrap_length = 0.0;
    double angle_in = 0.0;   // polar angle of the arrival point seen from the centre
    double angle_out = 0.0;  // polar angle of the departure point
};

struct CablePath {
    std::vector<PulleyContact> contacts;  // one per enabled waypoint
    std::vector<double> segment_lengths;  // straight runs: A→first, between pulleys, last→B
    std::vector<Vec2> points;             // polyline from A to B
    double length = 0.0;
    Vec2 end_dir_a;  // unit, from the cable towards A
    Vec2 end_dir_b;  // unit, from the cable towards B
};

struct BeltPath {
    std::vector<Vec2> points;  // closed: the last point repeats the first
    double length = 0.0;
};

struct BeltCircle {
    Vec2 centre;
    double radius = 0.0;
    double side = 1.0;
};

// A waypoint or belt node as a path sees it: centre, radius and wrap sign.
struct PathCircle {
    Vec2 c;
    double r = 0.0;
    double s = 1.0;
};

// +1 (wrap counter-clockwise along the travel) unless side is negative or NaN.
inline double wrap_sign(double side) { return side >= 0.0 ? 1.0 : -1.0; }

// Radius at which a rope meets a waypoint body: a circle's or pulley's own, else half the bounding radius;
// never below 5 cm.
double waypoint_radius(const BodyShape& shape);

// None when an end body or an enabled waypoint's body is missing.
std::optional<CablePath> cable_path(const Scene& scene, const Cable& cable);
// The same with bodies found through an id → index map into scene.bodies (the physics step's).
std::optional<CablePath> cable_path(const Scene& scene, const BodyIndexMap& body_index, const Cable& cable);
// The path of one cable for the physics step's solver, which reads only lengths, contacts and directions:
// without drawn `points`, waypoint radii from a table by body index (waypoint_radius of each body), end
// points through a rotation cache. The solver asks for it many times per substep, so the last path is kept
// and built again only when one of its inputs changed bit for bit: an end point, a waypoint's enabled flag,
// side or body position. When only positions changed, only the tangents and contacts next to a moved body or
// end are worked out again. One memo serves one cable; call clear() whenever the bodies, the id map or the
// radii change (once per frame).
class CablePathMemo {
public:
    // Null when an end body or an enabled waypoint's body is missing. The path stays valid until the next
    // call; `end_a` and `end_b` give the resolved ends of a non-null result.
    const CablePath* get(const Scene& scene, const BodyIndexMap& body_index,
                         const std::vector<double>& waypoint_radii, RotationCache& rotations,
                         const Cable& cable);
    // The same right after a successful resolve_ends with the bodies as they are: its ends serve.
    const CablePath* get_resolved(const Scene& scene, const std::vector<double>& waypoint_radii,
                                  const Cable& cable);
    const ResolvedAnchor& end_a() const { return ends_[0]; }
    const ResolvedAnchor& end_b() const { return ends_[1]; }
    // Resolves the ends alone, as get() does first; false when an end body is missing.
    bool resolve_ends(const Scene& scene, const BodyIndexMap& body_index, RotationCache& rotations,
                      const Cable& cable);
    // After resolve_ends or get: the body index of the cable's waypoint k, none when its body is missing.
    std::optional<std::size_t> waypoint_body(std::size_t k) const;
    // Changes whenever the kept path's contacts may name other bodies (and on clear()), so that what is
    // worked out from them alone can be kept while it stays the same.
    uint64_t contacts_version() const { return contacts_version_; }
    void clear();

private:
    static constexpr std::size_t kMissing = SIZE_MAX;
    bool resolve(const Scene& scene, const BodyIndexMap& body_index, RotationCache& rotations,
                 const Cable& cable);
    const CablePath* path_from_ends(const Scene& scene, const std::vector<double>& waypoint_radii,
                                    const Cable& cable);
    uint64_t contacts_version_ = 0;
    bool indexed_ = false;  // body indices of the ends and waypoints looked up
    std::size_t end_index_[2] = {0, 0};
    std::vector<std::size_t> waypoint_index_;
    ResolvedAnchor ends_[2];
    // What the kept path was built from, bit for bit.
    struct PointKey {
        uint64_t x = 0, y = 0;
        bool operator==(const PointKey&) const = default;
    };
    struct WaypointKey {
        bool enabled = false;
        uint64_t side = 0;
        PointKey pos;
    };
    PointKey built_ends_[2];
    std::vector<WaypointKey> built_waypoints_;
    bool built_ = false;
    CablePath path_;
    // The built path's circles and tangent normals (arrival, departure), and how its ends meet the first and
    // last pulleys, for rebuilding part of it.
    std::vector<PathCircle> circles_;
    std::vector<Vec2> arrive_, depart_;
    double dist_[2] = {0.0, 0.0};
    bool inside_[2] = {false, false};
    std::vector<size_t> contact_waypoint_;  // per contact: its waypoint's position in the cable's list
    std::vector<double> partial_;           // the length summed after each run and wrap
    std::vector<size_t> moved_, tangents_, touched_;
};
// None for fewer than 2 nodes or a node naming a missing connector.
std::optional<BeltPath> belt_path(const Scene& scene, const Belt& belt);
// The same with connectors and their hosts found through first_index_by_id(scene.belt_connectors) and
// first_index_by_id(scene.bodies).
std::optional<BeltPath> belt_path(const Scene& scene, const BodyIndexMap& first_bodies,
                                  const BodyIndexMap& first_connectors, const Belt& belt);
// Closed loop over the circles in order; none for fewer than 2 circles.
std::optional<BeltPath> belt_tangent_path(const std::vector<BeltCircle>& circles);

}  // namespace kinora
