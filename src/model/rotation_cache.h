#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/geometry.h"
#include "model/scene.h"

namespace kinora {

// The cosine and sine of one angle, keyed by the angle's exact bits, not by ==, so that −0.0 and +0.0 keep
// their own sines.
struct Turn {
    uint64_t bits = 0;
    double cos = 1.0;
    double sin = 0.0;
    bool known = false;
};

// Brings `t` to `angle`. With `follow`, a known turn that moved by a small angle is turned by it (a few
// multiplications) instead of being computed afresh: the solver turns each body by a little many times
// between two reads. The values then differ from rotate's in the last bits. Kept out of line so that the
// lookups inline into the solver's loops.
[[gnu::noinline]] inline void refresh_turn(Turn& t, double angle, bool follow) {
    const auto bits = std::bit_cast<uint64_t>(angle);
    if (t.known && follow) {
        // Taylor series of the turn, exact to double precision below kSmallTurn; NaN fails the test.
        constexpr double kSmallTurn = 1.0 / 128.0;
        const double d = angle - std::bit_cast<double>(t.bits);
        if (std::abs(d) < kSmallTurn) {
            const double d2 = d * d;
            const double s = d * (1.0 - d2 * (1.0 / 6.0) * (1.0 - d2 * (1.0 / 20.0)));
            const double c = 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0) * (1.0 - d2 * (1.0 / 30.0)));
            t = {bits, t.cos * c - t.sin * s, t.sin * c + t.cos * s, true};
            return;
        }
    }
    t = {bits, std::cos(angle), std::sin(angle), true};
}

// The exact turn of `angle`.
inline Turn exact_turn(double angle) {
    return {std::bit_cast<uint64_t>(angle), std::cos(angle), std::sin(angle), true};
}

// The exact turn of `angle`: `known`, an exact turn, when it is that of the same angle, else worked out.
inline Turn exact_turn(double angle, const Turn& known) {
    return known.known && known.bits == std::bit_cast<uint64_t>(angle) ? known : exact_turn(angle);
}

// `t` brought to `angle` when it is not there yet.
[[gnu::always_inline]] inline const Turn& turn_to(Turn& t, double angle, bool follow) {
    if (!(t.known && t.bits == std::bit_cast<uint64_t>(angle))) [[unlikely]]
        refresh_turn(t, angle, follow);
    return t;
}

// cos and sin of every body's angle, by body index, recomputed only when an angle changes: the solver reads
// each pose many times between two moves. An entry is never stale, whichever body uses its slot. Unless it
// follows turns, the points it gives are exactly those of rotate and body_to_world.
class RotationCache {
public:
    void size_for(std::size_t bodies) { entries_.resize(bodies); }
    std::size_t size() const { return entries_.size(); }

    // From now on an entry whose angle moved by a small turn is followed (refresh_turn); prime() makes the
    // entries exact again.
    void follow_turns(bool on) { follow_ = on; }

    // Computes every body's entry exactly, so that readers on other threads find it ready and never write.
    void prime(const std::vector<Body>& bodies) {
        for (std::size_t i = 0; i < bodies.size() && i < entries_.size(); ++i) {
            entries_[i] = exact_turn(bodies[i].angle);
        }
    }

    // R(angle)·v, exactly as rotate(v, angle), for the body at `index` in the list the cache was sized for.
    [[gnu::always_inline]] Vec2 rotate(std::size_t index, double angle, Vec2 v) {
        if (index >= entries_.size()) return kinora::rotate(v, angle);
        const Entry& e = entry(index, angle);
        return {v.x * e.cos - v.y * e.sin, v.x * e.sin + v.y * e.cos};
    }

    // R(−angle)·v, exactly as rotate(v, −angle): the library's cosine is even and its sine odd to the bit
    // for finite angles, so the entry of `angle` serves.
    Vec2 unrotate(std::size_t index, double angle, Vec2 v) {
        if (index >= entries_.size() || !std::isfinite(angle)) return kinora::rotate(v, -angle);
        const Entry& e = entry(index, angle);
        const double c = e.cos, s = -e.sin;
        return {v.x * c - v.y * s, v.x * s + v.y * c};
    }

    // body.pos + R(body.angle)·local, exactly as body_to_world.
    Vec2 to_world(const Body& body, std::size_t index, Vec2 local) {
        // A point at the centre (axles, rope ends on drums) turns into (±0, ±0) for any finite angle, which
        // leaves a nonzero coordinate as it is: no need to bring the turn up to date. A cache that follows
        // turns must see every angle, or its later values would change.
        if (local.x == 0.0 && local.y == 0.0 && body.pos.x != 0.0 && body.pos.y != 0.0 && !follow_ &&
            std::isfinite(body.angle))
            return body.pos;
        return body.pos + rotate(index, body.angle, local);
    }

    // The turn of the body at `index`, for passes that keep their own copy for a while.
    Turn& turn(std::size_t index) { return entries_[index]; }
    const Turn& turn(std::size_t index) const { return entries_[index]; }
    bool follows() const { return follow_; }

private:
    using Entry = Turn;
    [[gnu::always_inline]] const Entry& entry(std::size_t index, double angle) {
        return turn_to(entries_[index], angle, follow_);
    }

    std::vector<Entry> entries_;
    bool follow_ = false;
};

// The rotations of the bodies' current poses and of their poses at the start of the substep.
struct PoseRotations {
    RotationCache now;
    RotationCache start;
    void size_for(std::size_t bodies) {
        now.size_for(bodies);
        start.size_for(bodies);
    }
};

// `given` when there is one, else `local` sized for the bodies.
inline PoseRotations& given_or_local(PoseRotations* given, PoseRotations& local, std::size_t bodies) {
    if (given) return *given;
    local.size_for(bodies);
    return local;
}

}  // namespace kinora
