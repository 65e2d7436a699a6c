#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <type_traits>

#include "model/geometry.h"
#include "physics/detail/cable_internal.h"
#include "physics/detail/cable_state.h"

namespace kinora {

using namespace cable_detail;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Rotation of body i since the substep's start pose.
double angle_since_start(const StepContext& ctx, const Body& body, std::size_t i) {
    return i < ctx.start.size() ? body.angle - ctx.start[i].angle : 0.0;
}

// The rope each turning pulley's rim has carried along since the substep's start, signed as its wrap.
void rim_travel(const Scene& scene, const StepContext& ctx, const CablePath& path, const CableLayout& layout,
                std::vector<double>& out) {
    out.resize(layout.turning.size());
    for (std::size_t j = 0; j < out.size(); ++j) {
        const PulleyContact& pc = path.contacts[layout.turning[j]];
        out[j] = pc.sign * pc.radius * angle_since_start(ctx, scene.bodies[pc.body_index], pc.body_index);
    }
}

Vec2 unit_or(Vec2 v, Vec2 fallback) {
    const double l = length(v);
    return l > 1e-6 ? v / l : fallback;
}

Vec2 split_point(const std::vector<Body>& bodies, const PulleyContact& pc, const PulleyWrapState& w) {
    return bodies[pc.body_index].pos + pc.radius * Vec2{std::cos(w.split_angle), std::sin(w.split_angle)};
}

// Rope on the rim between entry and split (d) and between split and exit (e).
struct RimArcs {
    double d = 0.0;
    double e = 0.0;
};
RimArcs rim_arcs(const PulleyContact& pc, const PulleyWrapState& w) {
    const double sigma = pc.sign * pc.radius;
    const double in = near_angle(pc.angle_in, w.angle_in);
    const double out = near_angle(pc.angle_out, w.angle_out);
    return {(w.split_angle - in) * sigma, (out - w.split_angle) * sigma};
}

// Rope that lies on fixed pulleys and the runs between them, from contact `from` (exclusive) to `to`.
double inner_run(const CablePath& path, std::size_t from_excl, std::size_t to_excl) {
    double sum = 0.0;
    for (std::size_t k = from_excl; k < to_excl; ++k)
        sum += path.contacts[k].wrap_length + path.segment_lengths[k + 1];
    return sum;
}

void follow_wraps(std::vector<PulleyWrapState>& wraps, const CablePath& path,
                  const std::vector<std::size_t>& turning, std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) {
        const PulleyContact& pc = path.contacts[turning[j]];
        wraps[j].angle_in = near_angle(pc.angle_in, wraps[j].angle_in);
        wraps[j].angle_out = near_angle(pc.angle_out, wraps[j].angle_out);
    }
}

bool wraps_match(const std::vector<PulleyWrapState>& wraps, const Scene& scene, const CablePath& path,
                 const std::vector<std::size_t>& turning) {
    if (wraps.size() != turning.size()) return false;
    for (std::size_t j = 0; j < turning.size(); ++j) {
        if (wraps[j].body_id != scene.bodies[path.contacts[turning[j]].body_index].id) return false;
    }
    return true;
}

std::vector<PulleyWrapState> new_wraps(const Scene& scene, const CablePath& path,
                                       const std::vector<std::size_t>& turning) {
    std::vector<PulleyWrapState> wraps;
    for (std::size_t t : turning) {
        const PulleyContact& pc = path.contacts[t];
        double phi =
            pc.sign > 0 ? fmod_turn(pc.angle_out - pc.angle_in) : fmod_turn(pc.angle_in - pc.angle_out);
        if (phi < 0) phi += kTwoPi;
        if (phi > 1.7 * std::numbers::pi) phi = 0.0;
        wraps.push_back({scene.bodies[pc.body_index].id, pc.angle_in, pc.angle_in + pc.sign * phi,
                         pc.angle_in + 0.5 * pc.sign * phi});
    }
    return wraps;
}

// Shares the cable's length over the segments: evenly added when the path is short, in proportion when long.
std::vector<double> spread_length(const std::vector<CableSegment>& segments, double total) {
    double sum = 0.0;
    for (const CableSegment& s : segments) sum += s.length;
    const double n = static_cast<double>(segments.size());
    std::vector<double> rest;
    for (const CableSegment& s : segments) {
        if (sum <= 1e-6) {
            rest.push_back(total / n);
        } else if (total >= sum) {
            rest.push_back(s.length + (total - sum) / n);
        } else {
            rest.push_back(s.length * total / sum);
        }
    }
    return rest;
}

// A participant of one segment's correction: a cable end, a turning pulley at a segment boundary, or a
// fixed pulley the segment runs over.
struct Participant {
    std::size_t body = 0;
    Vec2 dir;          // the move is +κ·dir·m⁻¹ for pulleys at boundaries, −κ·dir for ends
    Vec2 lever_point;  // ends only
    bool end = false;
    bool drum = false;
    bool fixed_pulley = false;
};

// Calls f on each participant of segment k, in order. Built afresh on every walk instead of kept in a list:
// they depend only on the path and the ends, which the moves do not change.
template <typename F>
void for_each_participant(const CableLayout& layout, const CablePath& path, const CableSegment& seg,
                          std::size_t k, const End& a, const End& b, F&& f) {
    const std::size_t m = layout.turning.size();
    const std::size_t from = k == 0 ? 0 : layout.turning[k - 1] + 1;
    const std::size_t to = k == m ? path.contacts.size() : layout.turning[k];
    if (k == 0) {
        if (a.body) f(Participant{*a.body, seg.start_dir, a.point, true, layout.drum_a.has_value(), false});
    } else {
        f(Participant{
            path.contacts[layout.turning[k - 1]].body_index, seg.start_dir, {}, false, false, false});
    }
    for (std::size_t c = from; c < to; ++c) {
        f(Participant{path.contacts[c].body_index, path.contacts[c].reaction_dir, {}, false, false, true});
    }
    if (k == m) {
        if (b.body) f(Participant{*b.body, seg.end_dir, b.point, true, layout.drum_b.has_value(), false});
    } else {
        f(Participant{path.contacts[layout.turning[k]].body_index, seg.end_dir, {}, false, false, false});
    }
}

// Cable i's own buffer: its segment count stays, where one shared buffer would grow and shrink between
// cables.
[[gnu::always_inline]] inline std::vector<CableSegment>& segment_buffer(const StepContext& ctx,
                                                                        std::size_t i) {
    std::vector<std::vector<CableSegment>>& buffers = ctx.cable_scratch.segments;
    if (i >= buffers.size()) [[unlikely]]
        buffers.resize(i + 1);
    return buffers[i];
}

// Inline, as is move_participant: the solver runs them for every participant of every taut segment on every
// iteration, and a call cost about as much as the work.
[[gnu::always_inline]] inline double participant_weight(const std::vector<Body>& bodies,
                                                        const std::vector<InverseMass>& inv,
                                                        const Participant& p) {
    const Body& body = bodies[p.body];
    const BodyTerms t = body_terms(bodies, inv, p.body);
    if (t.fixed) return 0.0;
    if (p.fixed_pulley) return t.inv_mass * length_sq(p.dir);
    if (p.end && !p.drum) {
        const double lever = cross(p.lever_point - body.pos, p.dir);
        return t.inv_mass + t.inv_inertia * lever * lever;
    }
    return t.inv_mass * length_sq(p.dir);
}

// Moves one participant for the multiplier κ; returns the correction vector (before m⁻¹).
[[gnu::always_inline]] inline Vec2 move_participant(std::vector<Body>& bodies,
                                                    const std::vector<InverseMass>& inv, const Participant& p,
                                                    double kappa) {
    Body& body = bodies[p.body];
    const Vec2 delta = p.end || p.fixed_pulley ? -kappa * p.dir : kappa * p.dir;
    const BodyTerms t = body_terms(bodies, inv, p.body);
    if (t.fixed) return delta;
    if (p.end && !p.drum) body.angle += t.inv_inertia * cross(p.lever_point - body.pos, delta);
    body.pos += t.inv_mass * delta;
    return delta;
}

// `first_radius` and `last_radius`: of the first and last turning pulley; `inset_a` and `inset_b`: the ends'
// anchor_inset.
void min_rest_lengths(const CableLayout& layout, const std::vector<CableSegment>& segments, double inset_a,
                      double inset_b, double first_radius, double last_radius, std::vector<double>& out) {
    const std::size_t m = layout.turning.size();
    if (m == 0) {
        out.assign(
            segments.size(),
            std::max(std::max(inset_a, inset_b) + std::max(layout.radius_a, layout.radius_b) + 0.18, 0.35));
        return;
    }
    out.clear();
    for (std::size_t k = 0; k < segments.size(); ++k) {
        double base = 0.15;
        if (k == 0) base = std::max(inset_a + 0.5 * first_radius + 0.25, 0.45);
        if (k + 1 == segments.size()) base = std::max(inset_b + 0.5 * last_radius + 0.25, 0.45);
        out.push_back(base + segments[k].inner_length);
    }
}

// The rope that the turning pulleys pass from segment to segment: `turns[j]` is what pulley j's rotation has
// carried from segment j into segment j + 1 (negative: back). A pulley passes on at most what the giving
// segment holds above its minimum rest length, and nothing out of a segment at its minimum or left stretched
// by the pre-pass. Pulleys in path order, each after the moves before it: `rest` becomes the rest lengths
// after the moves, `passed[j]` the rope moved and `within[j]` whether that was all of `turns[j]`. The solver
// holds each pulley within these bounds and the rope feed moves the same rope, so no rope is fed that the
// rope's pull did not turn a pulley for, and no pulley turns for rope that is not fed.
// With `Rest` a const vector, only `passed` and `within` are written: the solver's iterations read no more.
// Each pulley's giving segment is read as the move before left it, its taking one as it was.
template <typename Rest>
[[gnu::always_inline]] inline void pass_rope_in(const std::vector<double>& turns,
                                                const std::vector<double>& min,
                                                const std::vector<double>& residual, Rest& rest,
                                                std::vector<double>& passed, std::vector<char>& within) {
    const std::size_t m = turns.size();
    passed.resize(m);
    within.resize(m);
    const auto spare = [&](double r, std::size_t k) {
        const bool stretched = k < residual.size() && residual[k] > 0.001;
        return r <= min[k] + 1e-4 || stretched ? 0.0 : r - min[k];
    };
    double giving = m > 0 ? rest[0] : 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        const double give = spare(giving, j), take = spare(rest[j + 1], j + 1);
        const double delta = turns[j];
        within[j] = !(delta > give || delta < -take);
        const double moved = within[j] ? delta : std::min(std::max(delta, -take), give);
        passed[j] = moved;
        giving = rest[j + 1] + moved;
        if constexpr (!std::is_const_v<Rest>) {
            rest[j] -= moved;
            rest[j + 1] = giving;
        }
    }
}

void pass_rope(const std::vector<double>& turns, const std::vector<double>& min,
               const std::vector<double>& residual, std::vector<double>& rest, std::vector<double>& passed,
               std::vector<char>& within) {
    pass_rope_in(turns, min, residual, rest, passed, within);
}

// pass_rope's `passed` and `within` for the rest lengths `rest`, left as they are.
void pass_rope(const std::vector<double>& turns, const std::vector<double>& min,
               const std::vector<double>& residual, const std::vector<double>& rest,
               std::vector<double>& passed, std::vector<char>& within) {
    pass_rope_in(turns, min, residual, rest, passed, within);
}

}  // namespace

double near_angle(double theta, double reference) {
    double d = fmod_turn(theta - reference + std::numbers::pi);
    if (d < 0) d += kTwoPi;
    return reference + d - std::numbers::pi;
}

std::vector<CableSegment> cable_wrap_segments(const std::vector<Body>& bodies, const CablePath& path,
                                              const std::vector<std::size_t>& turning, const Vec2& a,
                                              const Vec2& b, const std::vector<PulleyWrapState>& wraps) {
    std::vector<CableSegment> out;
    cable_wrap_segments(bodies, path, turning, a, b, wraps, out);
    return out;
}

void cable_wrap_segments(const std::vector<Body>& bodies, const CablePath& path,
                         const std::vector<std::size_t>& turning, const Vec2& a, const Vec2& b,
                         const std::vector<PulleyWrapState>& wraps, std::vector<CableSegment>& out) {
    const std::size_t m = turning.size();
    const std::size_t n = path.contacts.size();
    const auto& runs = path.segment_lengths;
    if (m == 0 || wraps.size() < m) {
        out.assign(1, {path.end_dir_a, path.end_dir_b, path.length, 0.0});
        return;
    }
    out.resize(m + 1);
    // A turning pulley's rim arcs serve the segments on both sides of it.
    RimArcs arcs = rim_arcs(path.contacts[turning[0]], wraps[0]);
    {
        const PulleyContact& p0 = path.contacts[turning[0]];
        if (turning[0] == 0 && arcs.d < 0) {
            // The split point has moved off the contact arc towards end a: the rope runs straight to it.
            const Vec2 s = split_point(bodies, p0, wraps[0]);
            const Vec2 g = unit_or(a - s, path.end_dir_a);
            out[0] = {g, g, length(a - s), 0.0};
        } else {
            const double inner = arcs.d + inner_run(path, 0, turning[0]);
            out[0] = {path.end_dir_a, p0.dir_back, runs[0] + inner, inner};
        }
    }
    for (std::size_t j = 1; j < m; ++j) {
        const PulleyContact& prev = path.contacts[turning[j - 1]];
        const PulleyContact& next = path.contacts[turning[j]];
        const RimArcs next_arcs = rim_arcs(next, wraps[j]);
        const double inner = arcs.e + next_arcs.d + inner_run(path, turning[j - 1] + 1, turning[j]);
        out[j] = {prev.dir_forward, next.dir_back, runs[turning[j - 1] + 1] + inner, inner};
        arcs = next_arcs;
    }
    {
        const PulleyContact& pl = path.contacts[turning[m - 1]];
        if (turning[m - 1] == n - 1 && arcs.e < 0) {
            const Vec2 s = split_point(bodies, pl, wraps[m - 1]);
            const Vec2 g = unit_or(b - s, path.end_dir_b);
            out[m] = {g, g, length(b - s), 0.0};
        } else {
            const double inner = arcs.e + inner_run(path, turning[m - 1] + 1, n);
            out[m] = {pl.dir_forward, path.end_dir_b, runs[turning[m - 1] + 1] + inner, inner};
        }
    }
}

double anchor_inset(const std::vector<Body>& bodies, const BodyIndexMap& body_index, const Anchor& anchor) {
    const auto* b = std::get_if<BodyAnchor>(&anchor);
    const Body* body = b ? indexed_body(bodies, body_index, b->body_id) : nullptr;
    if (body == nullptr || std::holds_alternative<PulleyShape>(body->shape)) return 0.0;
    return std::max(shape_bounding_radius(body->shape) - length(b->local), 0.0);
}

namespace cable_detail {

bool segmented_prepass(Scene& scene, CableStates& states, const StepContext& ctx, std::size_t i,
                       const CablePath& path_now, SegmentedCableWork& work) {
    const Cable& cable = scene.cables[i];
    const CablePath* path = &path_now;
    // Copies: the path is built again after the moves below.
    const End a = ctx.cable_paths[i].end_a();
    const End b = ctx.cable_paths[i].end_b();
    const CableLayout& layout = cable_layout(scene, ctx, i, *path);
    const std::size_t m = layout.turning.size();
    CableState& state = states[cable.id];

    if (wraps_match(state.wraps, scene, *path, layout.turning)) {
        follow_wraps(state.wraps, *path, layout.turning, m);
    } else {
        state.wraps = new_wraps(scene, *path, layout.turning);
        state.rest_lengths.clear();
    }
    std::vector<CableSegment>& segments = segment_buffer(ctx, i);
    cable_wrap_segments(scene.bodies, *path, layout.turning, a.point, b.point, state.wraps, segments);

    double rest_sum = 0.0;
    for (double r : state.rest_lengths) rest_sum += r;
    if (state.rest_lengths.size() != segments.size() || std::abs(rest_sum - cable.length) > 0.001) {
        state.rest_lengths = spread_length(segments, cable.length);
    }

    // One softened pass that moves bodies before the substep's start poses are taken, so it gives no speed.
    const auto movable = [&](const Participant& p) {
        return !(body_terms(scene.bodies, ctx.inv, p.body).fixed ||
                 (p.body < ctx.pinned_to_world.size() && ctx.pinned_to_world[p.body]));
    };
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const double excess = segments[k].length - state.rest_lengths[k] - 0.004;
        if (!(excess > 0)) continue;
        double w = 0.0;
        for_each_participant(layout, *path, segments[k], k, a, b, [&](const Participant& p) {
            if (movable(p)) w += participant_weight(scene.bodies, ctx.inv, p);
        });
        if (w < 1e-12) continue;
        const double kappa = 0.35 * excess / w;
        for_each_participant(layout, *path, segments[k], k, a, b, [&](const Participant& p) {
            if (movable(p)) move_participant(scene.bodies, ctx.inv, p, kappa);
        });
    }

    const std::size_t contact_count = path->contacts.size();
    const double first_radius = m > 0 ? path->contacts[layout.turning[0]].radius : 0.0;
    const double last_radius = m > 0 ? path->contacts[layout.turning[m - 1]].radius : 0.0;
    const CablePath* again = path_of(scene, ctx, i);
    if (again && again->contacts.size() == contact_count) {
        follow_wraps(state.wraps, *again, layout.turning, std::min(m, state.wraps.size()));
        cable_wrap_segments(scene.bodies, *again, layout.turning, ctx.cable_paths[i].end_a().point,
                            ctx.cable_paths[i].end_b().point, state.wraps, segments);
    }

    work.rest_lengths = state.rest_lengths;
    work.wraps = state.wraps;
    work.residuals.clear();
    const std::size_t count = std::min(state.rest_lengths.size(), segments.size());
    for (std::size_t k = 0; k < count; ++k) {
        work.residuals.push_back(std::max(segments[k].length - state.rest_lengths[k] - 0.004, 0.0));
    }
    work.multiplier_sums.assign(state.rest_lengths.size(), 0.0);
    KeptCableLayout& kept = ctx.cable_layouts[i];
    if (!kept.insets_known) {
        kept.insets[0] = anchor_inset(scene.bodies, ctx.body_index, cable.a);
        kept.insets[1] = anchor_inset(scene.bodies, ctx.body_index, cable.b);
        kept.insets_known = true;
    }
    min_rest_lengths(layout, segments, kept.insets[0], kept.insets[1], first_radius, last_radius,
                     work.min_lengths);
    return true;
}

void solve_segmented(Scene& scene, StepContext& ctx, std::size_t i, SegmentedCableWork& work) {
    const CablePath* path = path_of(scene, ctx, i);
    if (!path) return;
    const CableLayout& layout = cable_layout(scene, ctx, i, *path);
    const std::size_t m = layout.turning.size();
    if (work.rest_lengths.size() != m + 1 || work.wraps.size() != m) return;
    const End& a = ctx.cable_paths[i].end_a();
    const End& b = ctx.cable_paths[i].end_b();
    std::vector<CableSegment>& segments = segment_buffer(ctx, i);
    cable_wrap_segments(scene.bodies, *path, layout.turning, a.point, b.point, work.wraps, segments);
    if (work.residuals.size() != m + 1 || work.min_lengths.size() != m + 1 ||
        work.multiplier_sums.size() != m + 1 || segments.size() != m + 1) {
        return;
    }
    const auto& rest = work.rest_lengths;
    const auto& min = work.min_lengths;
    const auto& residual = work.residuals;
    const auto turned = [&](std::size_t body) { return angle_since_start(ctx, scene.bodies[body], body); };

    // The rope grips its turning pulleys: a pulley turns only as far as the segment giving the rope holds
    // rope above its minimum, and not at all towards one at its minimum or left stretched by the pre-pass.
    // Turned further, it is held there, as by a rope that has run out. Let spin on while the feed moved what
    // rope there was, it would have moved that rope without the rope's pull on it: the other segment would
    // be hauled in for nothing.
    // A rope with no turning pulley (a drum's alone) has no rope to pass on.
    if (m > 0) {
        CableScratch& scratch = ctx.cable_scratch;
        rim_travel(scene, ctx, *path, layout, scratch.pulley_turns);
        pass_rope(scratch.pulley_turns, min, residual, rest, scratch.rope_passed, scratch.pulley_within);
        for (std::size_t j = 0; j < m; ++j) {
            if (scratch.pulley_within[j]) continue;
            const PulleyContact& pc = path->contacts[layout.turning[j]];
            scene.bodies[pc.body_index].angle +=
                (scratch.rope_passed[j] - scratch.pulley_turns[j]) / (pc.sign * pc.radius);
        }
    }
    const auto drum_ok = [&](std::size_t body, double radius, std::size_t seg) {
        const double delta = radius * turned(body);
        if (delta > 0) return !(rest[seg] <= min[seg] + 1e-4) && residual[seg] <= 0.001;
        return true;
    };
    const bool drum_a_ok = layout.drum_a && drum_ok(*layout.drum_a, layout.radius_a, 0);
    const bool drum_b_ok = layout.drum_b && drum_ok(*layout.drum_b, layout.radius_b, m);

    const double cap = ctx.k.cable_cap;
    const double to_force = ctx.k.inv_h2;
    struct Link {
        std::size_t body = 0;
        double lever = 0.0;
    };
    for (std::size_t k = 0; k <= m; ++k) {
        // At most two: the pulley or drum at each end of the segment.
        Link link_store[2];
        std::size_t link_count = 0;
        if (k > 0) {
            const PulleyContact& pc = path->contacts[layout.turning[k - 1]];
            link_store[link_count++] = {pc.body_index, -pc.sign * pc.radius};
        }
        if (k == 0 && drum_a_ok) link_store[link_count++] = {*layout.drum_a, layout.radius_a};
        if (k < m) {
            const PulleyContact& pc = path->contacts[layout.turning[k]];
            link_store[link_count++] = {pc.body_index, pc.sign * pc.radius};
        }
        if (k == m && drum_b_ok) link_store[link_count++] = {*layout.drum_b, layout.radius_b};
        const std::span<const Link> links(link_store, link_count);

        double c = segments[k].length - (rest[k] + residual[k]);
        for (const Link& l : links) c += l.lever * turned(l.body);
        if (c <= 1e-12) continue;  // slack

        double w = 0.0;
        for_each_participant(layout, *path, segments[k], k, a, b, [&](const Participant& p) {
            w += participant_weight(scene.bodies, ctx.inv, p);
        });
        for (const Link& l : links) w += ctx.inv[l.body].inertia * l.lever * l.lever;
        if (w < 1e-12) continue;
        const double lambda = std::min(c / w, cap);
        for_each_participant(layout, *path, segments[k], k, a, b, [&](const Participant& p) {
            // Ends book their pull even on fixed bodies; pulleys only when they can move.
            if (!p.end && body_terms(scene.bodies, ctx.inv, p.body).fixed) return;
            const Vec2 delta = move_participant(scene.bodies, ctx.inv, p, lambda);
            book(ctx.cat.tension, p.body, delta * to_force);
        });
        for (const Link& l : links) scene.bodies[l.body].angle -= l.lever * lambda * ctx.inv[l.body].inertia;
        work.multiplier_sums[k] += lambda;
    }
}

}  // namespace cable_detail

void feed_rope(Scene& scene, CableStates& states, const StepContext& ctx) {
    for (std::size_t i = 0; i < scene.cables.size() && i < ctx.cable_work.size(); ++i) {
        if (!ctx.cable_work[i]) continue;
        Cable& cable = scene.cables[i];
        const SegmentedCableWork& work = *ctx.cable_work[i];
        const CablePath* path = path_of(scene, ctx, i);
        if (!path) continue;
        const CableLayout& layout = cable_layout(scene, ctx, i, *path);
        const std::size_t m = layout.turning.size();
        CableState& state = states[cable.id];
        auto& rest = state.rest_lengths;
        if (rest.size() != m + 1 || state.wraps.size() != m || work.min_lengths.size() != rest.size())
            continue;
        follow_wraps(state.wraps, *path, layout.turning, m);
        std::vector<CableSegment>& segments = segment_buffer(ctx, i);
        cable_wrap_segments(scene.bodies, *path, layout.turning, ctx.cable_paths[i].end_a().point,
                            ctx.cable_paths[i].end_b().point, state.wraps, segments);
        const auto& min = work.min_lengths;
        const auto turned = [&](std::size_t body) {
            return angle_since_start(ctx, scene.bodies[body], body);
        };

        // The rope the solver held the pulleys to, by the same rule.
        if (m > 0) {
            CableScratch& scratch = ctx.cable_scratch;
            rim_travel(scene, ctx, *path, layout, scratch.pulley_turns);
            pass_rope(scratch.pulley_turns, min, work.residuals, rest, scratch.rope_passed,
                      scratch.pulley_within);
        }
        // A drum winds rope in (or pays it out), changing the cable's length: a winch.
        const auto wind = [&](std::size_t body, double radius, std::size_t seg) {
            const double delta = radius * turned(body);
            const double old = cable.length;
            double now;
            if (delta > 0 && segments[seg].length > rest[seg] + 0.002) {
                now = std::min(old, 60.0);
            } else if (delta > 0) {
                now = std::max(old - delta, std::min(min[seg], old));
            } else {
                now = std::min(old - delta, 60.0);
            }
            cable.length = now;
            rest[seg] = std::max(now - old + rest[seg], 0.15);
        };
        if (layout.drum_a) wind(*layout.drum_a, layout.radius_a, 0);
        if (layout.drum_b) wind(*layout.drum_b, layout.radius_b, m);
    }
}

}  // namespace kinora
