#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/paths.h"
#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// One piece of a cable between turning pulleys (or an end).
struct CableSegment {
    Vec2 start_dir;  // direction in which moving the start lengthens the segment
    Vec2 end_dir;
    double length = 0.0;
    double inner_length = 0.0;  // length without the leading straight run
};

// What the pre-pass of a segmented cable hands to the solver iterations and the rope feed of one substep.
struct SegmentedCableWork {
    std::vector<double> rest_lengths;
    std::vector<PulleyWrapState> wraps;
    std::vector<double> residuals;
    std::vector<double> min_lengths;
    std::vector<double> multiplier_sums;
};

// Drums and turning pulleys of a path.
struct CableLayout {
    std::vector<std::size_t> turning;   // contact indices whose body turns
    std::optional<std::size_t> drum_a;  // body index of a drum at end a
    std::optional<std::size_t> drum_b;
    double radius_a = 0.0;
    double radius_b = 0.0;
    bool segmented() const { return !turning.empty() || drum_a || drum_b; }
};

// A cable's layout as last worked out, and the contacts version of its path memo then: the layout reads only
// the path's contact bodies, the ends and the frame's masses. The ends' insets (anchor_inset) hold for the
// frame.
struct KeptCableLayout {
    bool known = false;
    uint64_t version = 0;
    CableLayout layout;
    bool insets_known = false;
    double insets[2] = {0.0, 0.0};
};

// Buffers the cable passes reuse for every cable and substep; nothing in them carries over.
struct CableScratch {
    std::vector<std::vector<CableSegment>> segments;  // per cable
    std::vector<double> pulley_turns;                 // rope each turning pulley's rotation has carried on
    std::vector<double> rope_passed;                  // of that, what the rope feed moves
    std::vector<char> pulley_within;                  // whether that was all of it
};

// θ modulo 2π, taken within π of the reference angle.
double near_angle(double theta, double reference);

// Splits the path at every turning pulley (contact indices in `turning`, one wrap each).
std::vector<CableSegment> cable_wrap_segments(const std::vector<Body>& bodies, const CablePath& path,
                                              const std::vector<std::size_t>& turning, const Vec2& a,
                                              const Vec2& b, const std::vector<PulleyWrapState>& wraps);
// The same into `out`, whose buffer is reused. The ends by reference: the solver calls it on every iteration,
// and by value the halves of each point went to the stack apart and came back as one, a stall.
void cable_wrap_segments(const std::vector<Body>& bodies, const CablePath& path,
                         const std::vector<std::size_t>& turning, const Vec2& a, const Vec2& b,
                         const std::vector<PulleyWrapState>& wraps, std::vector<CableSegment>& out);

// How far a body anchor sits inside its body's outline (0 for pulleys, world points, missing bodies).
double anchor_inset(const std::vector<Body>& bodies,
                    const std::unordered_map<uint64_t, std::size_t>& body_index, const Anchor& anchor);

}  // namespace kinora
