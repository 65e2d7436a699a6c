#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "collision/contact.h"

namespace kinora {

// The candidate pairs of a frame, kept across its substeps so that the detection need not search the body
// list afresh 32 times a frame. Each body gets a bound when the pairs are found: its bounding circle about
// where it stands, grown by how far it may travel in the frame. Every pair whose bounds meet is a
// candidate; while both bodies of a pair stay within their bounds, their bounding circles can meet only if
// the bounds do, so the pairs of a substep are the candidates whose circles meet now. A body that leaves its
// bound gets a new one where it is, and its pairs are found again.
// A pair's pieces can touch only where their boxes meet; each body of pieces also gets a box that holds
// every box of its pieces while it stays within its bound (any turn of a moving body, a static body's for its
// angle then: a static body that turns leaves its bound). The candidates whose boxes stay apart by more than
// the narrow phase's own box test allows give no contact while both bodies keep their bounds, and are kept
// aside, only counted against kMaxContacts as a fresh search counts them.
struct FramePairs {
    std::vector<Vec2> centre;                               // per body: where its bound was set
    std::vector<double> travel;                             // per body: how far it may go from there (m)
    std::vector<double> angle;                              // per body: its angle then
    std::vector<char> exact;                                // per body: its box holds for that angle alone
    std::vector<Vec2> box_centre, box_half;                 // per body: its box, (0, −1) for none
    std::vector<std::pair<uint32_t, uint32_t>> candidates;  // ascending (i, j), boxes that may meet
    std::vector<std::pair<uint32_t, uint32_t>> distant;     // ascending (i, j), boxes that stay apart
    struct Spot {
        Vec2 pos;
        double bound = 0.0;
    };
    std::vector<Spot> spots;                           // buffer, per body: its position and bounding radius
    std::vector<std::pair<uint32_t, uint32_t>> found;  // buffer
    std::vector<uint32_t> leaving;                     // buffer
    std::vector<char> left;                            // buffer, per body
    bool ready = false;                                // the candidates hold for the bounds
    bool off = false;        // this frame's detections search afresh (the candidates passed kMaxContacts)
    uint64_t refreshed = 0;  // bodies whose pairs were found again, since the pairs were made
    uint64_t searches = 0;   // searches of the whole list, since the pairs were made
};

// How far a body moving at `speed` may travel in a frame of `dt` under `gravity`, with room for the pushes
// of its neighbours; `bound` its bounding radius.
double frame_travel(double speed, double bound, double dt, double gravity);

// The next detection finds every pair afresh: at the start of each frame (the bodies, their shapes or the
// frame time may have changed since the last).
void start_frame_pairs(FramePairs& kept);

// The pairs find_pairs lists for the bodies' current poses, in scratch.pairs, with the piece buffers sized
// for them: from the candidates, refreshed for the bodies that left their bounds (`dt` and `gravity` set
// how far they may go from where they are now). False, as find_pairs, when there are more than kMaxContacts.
bool frame_pairs(FramePairs& kept, const std::vector<Body>& bodies,
                 const std::vector<BodyCollider>& colliders, double dt, double gravity,
                 ContactScratch& scratch);

}  // namespace kinora
