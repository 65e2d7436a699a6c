#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/geometry.h"
#include "model/scene.h"

namespace kinora {

// cos and sin of every body's angle, by body index, recomputed only when an angle changes: the solver reads
// each pose many times between two moves. Entries are keyed by the angle's exact bits, not by ==, so that
// −0.0 and +0.0 keep their own sines. The points it gives are exactly those of body_to_world.
class RotationCache {
public:
    void reset(std::size_t bodies) { entries_.assign(bodies, Entry{}); }

    // body.pos + R(body.angle)·local, where `index` is the body's index in the list the cache was sized for.
    Vec2 to_world(const Body& body, std::size_t index, Vec2 local) {
        if (index >= entries_.size()) return body_to_world(body, local);
        Entry& e = entries_[index];
        const auto bits = std::bit_cast<uint64_t>(body.angle);
        if (!e.known || e.bits != bits) e = {bits, std::cos(body.angle), std::sin(body.angle), true};
        return body.pos + Vec2{local.x * e.cos - local.y * e.sin, local.x * e.sin + local.y * e.cos};
    }

private:
    struct Entry {
        uint64_t bits = 0;
        double cos = 1.0;
        double sin = 0.0;
        bool known = false;
    };
    std::vector<Entry> entries_;
};

}  // namespace kinora
