/*
 * Solves a circuit by nodal analysis: pins and wire ends become nodes, wires become edges, and
 * parts are stamped as conductances and injected currents into a matrix that is eliminated for the
 * node voltages. prepare_layout builds what depends on placement alone and keeps it in the
 * Workspace, so later calls on the same layout restamp values only. solve_with then repeats the
 * elimination until diodes and panel clamps agree with the voltages. It also advances the
 * schematic: battery charge and capacitor voltage are written back after the solve. DenseSystem
 * and SparseSystem supply the matrix storage behind the same steps.
 */
#include "circuit/solver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>

#include "circuit/elimination.h"

namespace kinora {

namespace {

// Applies to each edge, not each wire: 500 S is 2 mΩ, so a wire cut into three edges has 6 mΩ end
// to end.
constexpr double kWireConductance = 500.0;
// Added to the diagonal of each node but the reference, so that a node with nothing attached has a
// usable pivot and reads 0 V instead of making the matrix singular.
constexpr double kLeakConductance = 1e-8;
constexpr double kOpenConductance = 1e-7;
constexpr double kClosedConductance = 50.0;
constexpr double kSwitchOnConductance = 40.0;
// Bounds the loop that flips switching elements, since two of them could keep turning each other
// on and off.
constexpr int kMaxSolves = 10;
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kKeepWorkspaceBytes = size_t{32} << 20;
constexpr size_t kMaxPlanOps = size_t{1} << 20;  // 8 MB of recorded updates

// Lower bound that also replaces NaN, so odd parameters can never poison the matrix.
double at_least(double v, double lo) { return v >= lo ? v : lo; }
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Open-addressing map from grid point to node index; kept between calls to avoid allocations.
class NodeTable {
public:
    // Sizes the table to a power of two at least twice the expected count: 10 points need 20 slots
    // and get 32. The table does not grow later, so expected must cover all points interned before
    // the next reset.
    void reset(size_t expected) {
        size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots_.assign(size, kNone);
        points_.clear();
    }
    // Indices are handed out in order of first appearance, from 0 without gaps, so they serve
    // directly as matrix rows and as positions in points().
    size_t intern(GridPoint p) {
        size_t slot = probe(p);
        if (slots_[slot] == kNone) {
            slots_[slot] = points_.size();
            points_.push_back(p);
        }
        return slots_[slot];
    }
    const std::vector<GridPoint>& points() const { return points_; }

private:
    // Linear probing; the mask needs a power-of-two size, and the loop ends only because reset
    // leaves free slots.
    size_t probe(GridPoint p) const {
        const size_t mask = slots_.size() - 1;
        size_t slot = GridPointHash{}(p)&mask;
        while (slots_[slot] != kNone && !(points_[slots_[slot]] == p)) slot = (slot + 1) & mask;
        return slot;
    }
    std::vector<size_t> slots_;
    std::vector<GridPoint> points_;
};

// One wire yields several edges with the same wire_id when nodes lie along it.
struct Edge {
    uint64_t wire_id;
    size_t i, j;
};

// A diode or a solar panel's voltage clamp: vth in series with 1/g_on when on, 1e-7 S when off.
struct SwitchingElement {
    // Index into the schematic's components, and so also into component_slots.
    size_t component;
    size_t a, b;
    double vth;
    double g_on;
    // Off at the start of each solve_with call; the state is not carried from step to step.
    bool on = false;
};

// The companion values of one non-ground component, kept for the readings.
struct StampRecord {
    size_t component;
    size_t a, b;
    // An index into Workspace::switching rather than a pointer, because that vector may still grow
    // while components are stamped.
    size_t switching = kNone;
    // Source voltage, series resistance, stamped conductance and the current injected into pin 0.
    // A diode leaves g at 0, as its conductance depends on its state and is stamped anew in each
    // pass.
    double e = 0.0, r = 0.0, g = 0.0, i = 0.0;
};

// Where one conductance stamp between two nodes lands among the pattern's values, in stamp order: (i, i),
// (i, j), (j, j), (j, i); kNone where the reference node's rule writes nothing.
struct PairSlots {
    size_t ii, ij, jj, ji;
};

// Where a component or wire sits: all that the nodes, edges, reference and matrix pattern depend on.
struct Placement {
    size_t kind;
    int32_t gx, gy;
    uint8_t rot;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// Holds both the analysis of a layout and the scratch vectors of a solve, so a repeated call can
// reuse their memory. Vectors indexed alike must be rebuilt together: edge_slots follows edges,
// component_slots follows the schematic's components.
struct Workspace {
    // The layout of the last schematic solved; while it stays the same, its nodes, edges and matrix pattern
    // are reused (substeps change values only).
    std::vector<Placement> placed;
    std::vector<CircuitWire> placed_wires;
    bool have_layout = false;
    size_t ref = 0;
    size_t pattern_entries = 0;  // after elimination, without row swaps

    NodeTable nodes;
    std::vector<size_t> pin_nodes;  // two per component (Ground: its pin twice)
    std::vector<Edge> edges;
    std::vector<std::pair<int64_t, size_t>> on_wire;
    std::vector<std::pair<GridPoint, size_t>> by_row, by_column;  // nodes sorted by (y, x) and by (x, y)
    std::vector<uint64_t> pattern_keys;
    CompressedRows matrix;  // the layout's pattern; its values are those of the working copy
    std::vector<size_t> diagonal_slots;
    std::vector<PairSlots> edge_slots, component_slots;
    EliminationPlan plan;
    // The flag decides whether the plan belongs to this layout; after a rebuild the plan may still
    // hold the contents of an earlier one.
    bool have_plan = false;
    std::vector<double> plan_values, plan_rhs;
    EliminationStructure structure;
    bool have_structure = false;
    RowEliminationWork by_rows;
    SparseEliminationWork elimination;

    std::vector<double> base, base_rhs, dense_work, rhs, x;
    std::vector<SwitchingElement> switching;
    std::vector<StampRecord> stamps;

    // Counts capacities rather than sizes, since a cleared vector keeps its memory. It is an
    // estimate for comparing with kKeepWorkspaceBytes: short vectors such as rhs and x are left
    // out.
    size_t bytes() const {
        return elimination.bytes() + plan.bytes() + structure.bytes() +
               8 * (by_rows.row.capacity() + by_rows.upper.capacity() + by_rows.b.capacity()) +
               8 * (plan_values.capacity() + diagonal_slots.capacity()) +
               32 * (edge_slots.capacity() + component_slots.capacity()) +
               8 * (base.capacity() + dense_work.capacity() + pattern_keys.capacity()) +
               12 * matrix.cols.capacity() + 8 * matrix.row_start.capacity() +
               48 * (nodes.points().capacity() + edges.capacity());
    }
};

// Drives current into node a and takes it out of b. The reference's equation is not written,
// because its voltage is fixed.
void inject(std::vector<double>& rhs, size_t a, size_t b, size_t ref, double current) {
    if (b != ref) rhs[b] -= current;
    if (a != ref) rhs[a] += current;
}

// Interns pins before wire ends, so a wire end on a pin gets the pin's node and is thereby
// connected. Two points per component and two per wire are the most that can appear, which is what
// reset is given.
void build_nodes(Workspace& w, const CircuitSchematic& s) {
    w.nodes.reset(2 * s.components.size() + 2 * s.wires.size());
    w.pin_nodes.clear();
    for (const CircuitComponent& c : s.components) {
        if (std::holds_alternative<Ground>(c.kind)) {
            const size_t n0 = w.nodes.intern({c.gx, c.gy});
            // Pushed twice so that the pins of component c are found at 2 * c and 2 * c + 1 for
            // every kind.
            w.pin_nodes.push_back(n0);
            w.pin_nodes.push_back(n0);
            continue;
        }
        // Same pins as component_pins, without a vector per component on every substep.
        static constexpr int64_t kDx[4] = {-1, 0, 1, 0};
        static constexpr int64_t kDy[4] = {0, -1, 0, 1};
        const int r = c.rot % 4;
        const int64_t x = c.gx, y = c.gy;
        // The tables give pin 0's offset and pin 1 is its mirror image: rotation 1 gives (x, y -
        // 1) and (x, y + 1). They must change together with component_pins.
        w.pin_nodes.push_back(w.nodes.intern({x + kDx[r], y + kDy[r]}));
        w.pin_nodes.push_back(w.nodes.intern({x - kDx[r], y - kDy[r]}));
    }
    for (const CircuitWire& wire : s.wires) {
        w.nodes.intern({wire.ax, wire.ay});
        w.nodes.intern({wire.bx, wire.by});
    }
}

// A straight wire is cut at every node lying on it, so a pin in the middle of a wire joins it.
// Orders node entries along a column (x, then y) or along a row (y, then x).
auto along(bool column) {
    // Compares an entry with a bare point, the form std::lower_bound needs; the sorts in
    // build_edges go through the same comparison, so search and order cannot disagree.
    return [column](const std::pair<GridPoint, size_t>& e, const GridPoint& p) {
        const GridPoint q = e.first;
        return column ? std::pair{q.x, q.y} < std::pair{p.x, p.y} : std::pair{q.y, q.x} < std::pair{p.y, p.x};
    };
}

void build_edges(Workspace& w, const CircuitSchematic& s) {
    w.edges.clear();
    const std::vector<GridPoint>& points = w.nodes.points();
    w.by_row.clear();
    for (size_t n = 0; n < points.size(); ++n) w.by_row.push_back({points[n], n});
    w.by_column = w.by_row;
    auto order = [](bool column) {
        return [column](const std::pair<GridPoint, size_t>& a, const std::pair<GridPoint, size_t>& b) {
            return along(column)(a, b.first);
        };
    };
    std::sort(w.by_row.begin(), w.by_row.end(), order(false));
    std::sort(w.by_column.begin(), w.by_column.end(), order(true));
    for (const CircuitWire& wire : s.wires) {
        // A zero-length wire is both vertical and horizontal; it finds its single node below and
        // yields no edge.
        const bool vertical = wire.ax == wire.bx;
        const bool horizontal = wire.ay == wire.by;
        // A slanting wire joins its two ends only and is not cut by nodes between them.
        // build_nodes has interned both ends, so intern merely looks them up and points does not
        // grow.
        if (!vertical && !horizontal) {
            w.edges.push_back(
                {wire.id, w.nodes.intern({wire.ax, wire.ay}), w.nodes.intern({wire.bx, wire.by})});
            continue;
        }
        const int64_t lo_x = std::min(wire.ax, wire.bx), hi_x = std::max(wire.ax, wire.bx);
        const int64_t lo_y = std::min(wire.ay, wire.by), hi_y = std::max(wire.ay, wire.by);
        // The nodes on the wire's line, from the sorted lists: scanning every node for every wire made a
        // schematic of thousands of parts cost seconds per solve.
        const auto& line = vertical ? w.by_column : w.by_row;
        // Starts at the wire's lowest end. Two wires that cross where neither has an end or a pin
        // share no node and so stay unconnected.
        const auto first = std::lower_bound(line.begin(), line.end(), GridPoint{lo_x, lo_y}, along(vertical));
        w.on_wire.clear();
        for (auto it = first; it != line.end(); ++it) {
            const GridPoint p = it->first;
            // One coordinate is fixed along the line, so the first entry beyond either upper bound
            // means the rest lie beyond the wire too.
            if (p.x > hi_x || p.y > hi_y) break;
            // Measured from end a, so edges run from a to b whichever way the wire points, and a
            // positive edge current flows from a to b. A wire from x = 5 to x = 0 with a pin at 3
            // gives the edges 5-3 and 3-0.
            const int64_t dist = vertical ? std::abs(p.y - wire.ay) : std::abs(p.x - wire.ax);
            w.on_wire.push_back({dist, it->second});
        }
        std::sort(w.on_wire.begin(), w.on_wire.end());
        for (size_t k = 1; k < w.on_wire.size(); ++k) {
            w.edges.push_back({wire.id, w.on_wire[k - 1].second, w.on_wire[k].second});
        }
    }
}

// Picks the node held at 0 V: the first Ground in component order, else pin 1 of the first source,
// else node 0. It reads pin_nodes, so build_nodes must have run.
size_t reference_node(const Workspace& w, const CircuitSchematic& s) {
    for (size_t c = 0; c < s.components.size(); ++c) {
        if (std::holds_alternative<Ground>(s.components[c].kind)) return w.pin_nodes[2 * c];
    }
    for (size_t c = 0; c < s.components.size(); ++c) {
        const ComponentKind& k = s.components[c].kind;
        if (std::holds_alternative<Battery>(k) || std::holds_alternative<SolarPanel>(k) ||
            std::holds_alternative<Dynamo>(k) || std::holds_alternative<PortInput>(k)) {
            return w.pin_nodes[2 * c + 1];
        }
    }
    return 0;
}

const PortDrive* find_drive(const PortDrives& drives, uint64_t id) {
    const auto it = drives.find(id);
    return it == drives.end() ? nullptr : &it->second;
}

// Conductance, source voltage and series resistance of one component's companion model.
void stamp_component(Workspace& w, const CircuitComponent& comp, StampRecord& rec, const PortDrives& drives,
                     const OutputLoads& loads, double dt, double light_max) {
    const PortDrive* drive = find_drive(drives, comp.id);
    // Registers an element whose conductance is chosen per pass in solve_with, and leaves its
    // index in the record for the reading.
    auto add_switching = [&](double vth) {
        rec.switching = w.switching.size();
        w.switching.push_back({rec.component, rec.a, rec.b, vth, kSwitchOnConductance});
    };
    // Source behind a series resistance: Norton g = 1/R, I = g·E.
    auto source = [&](double e, double r) {
        // e and r are kept beside their Norton form because the current is later read back as (e -
        // v) / r. With e = 12 and r = 0.25, g is 4 S and i is 48 A.
        rec.e = e;
        rec.r = r;
        rec.g = 1.0 / r;
        rec.i = rec.g * e;
    };
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Battery>) {
                // The voltage sags linearly with charge down to 85 percent: 12 V at a charge of
                // 0.9 gives 12 × 0.985 = 11.82 V. An empty battery gives 0 V but keeps its
                // internal resistance in the circuit.
                const double e = k.soc > 0.0001 ? k.voltage * (0.85 + 0.15 * std::min(k.soc, 1.0)) : 0.0;
                source(e, at_least(k.r_internal, 0.05));
            } else if constexpr (std::is_same_v<K, SolarPanel>) {
                // The panel's own level plus the brightest light of the drives, held to 0..2; NaN
                // becomes 0.
                const double sun = std::min(at_least(k.irradiance + light_max, 0.0), 2.0);
                // A shunt across the current source; component_current divides by the same 400, so
                // the two must change together.
                rec.r = 400.0;
                rec.g = 1.0 / 400.0;
                rec.i = at_least(sun * k.i_sc, 0.0);
                // Without the clamp an unloaded panel of 3.5 A would rise to 3.5 × 400 = 1400 V.
                // Once on, the clamp carries the surplus current near v_oc.
                add_switching(at_least(k.v_oc, 0.5));
            } else if constexpr (std::is_same_v<K, Dynamo>) {
                double omega = k.manual_omega;
                double r = k.r_internal;
                std::optional<double> emf;
                if (drive) {
                    // An unlinked drive leaves the manual speed in force, while its resistance and
                    // EMF still apply when set.
                    if (drive->linked) omega = drive->omega;
                    if (drive->r_internal) r = *drive->r_internal;
                    emf = drive->emf;
                }
                // A given EMF wins over the speed. Otherwise the magnitude of the speed counts, so
                // turning backwards keeps the polarity: 2.2 × 6 rad/s gives 13.2 V either way.
                source(emf ? *emf : std::abs(omega) * k.k_emf, at_least(r, 0.08));
            } else if constexpr (std::is_same_v<K, Resistor>) {
                rec.g = 1.0 / at_least(k.resistance, 0.05);
            } else if constexpr (std::is_same_v<K, Potentiometer>) {
                const double pos = std::min(at_least(k.position, 0.0), 1.0);
                // Acts as a two-terminal resistor: 40 Ω at position 0.25 is 10 Ω, and position 0
                // stops at 0.1 Ω to keep the conductance finite.
                rec.r = at_least(pos * k.r_total, 0.1);
                rec.g = 1.0 / rec.r;
            } else if constexpr (std::is_same_v<K, Capacitor>) {
                // Backward-Euler companion: C/dt in parallel with a source holding the stored voltage.
                rec.g = std::min(at_least(at_least(k.capacitance, 0.000001) / dt, 0.000001), 10000.0);
                // The voltage left by the previous call. For 0.05 F and a step of 0.01 s, g is 5
                // S, so each volt of change during the step costs 5 A.
                rec.e = k.voltage;
                rec.i = rec.g * k.voltage;
            } else if constexpr (std::is_same_v<K, Diode>) {
                add_switching(at_least(k.v_forward, 0.05));
            } else if constexpr (std::is_same_v<K, Switch>) {
                rec.g = k.closed ? kClosedConductance : kOpenConductance;
            } else if constexpr (std::is_same_v<K, Lamp>) {
                rec.g = 1.0 / at_least(k.resistance, 0.2);
            } else if constexpr (std::is_same_v<K, PortInput>) {
                switch (k.mode) {
                    case PortInputMode::SwitchGate:
                        // Without a drive the gate is open, not closed.
                        rec.g = drive && drive->closed ? kClosedConductance : kOpenConductance;
                        break;
                    case PortInputMode::LightSensor: {
                        const double level = std::min(at_least(drive ? drive->light : 0.0, 0.0), 3.0);
                        source(level * k.k_scale, 0.4);
                        break;
                    }
                    case PortInputMode::Generator:
                    default: {
                        // An undriven generator port is 0 V behind 0.35 Ω, so it still loads
                        // whatever it is wired to.
                        double r = 0.35;
                        double e = 0.0;
                        if (drive) {
                            if (drive->r_internal) r = at_least(*drive->r_internal, 0.08);
                            e = drive->emf ? *drive->emf : std::abs(drive->omega) * k.k_scale;
                        }
                        source(e, r);
                        break;
                    }
                }
            } else if constexpr (std::is_same_v<K, PortOutput>) {
                const auto it = loads.find(comp.id);
                // A connected load replaces the test load. Its back-EMF is injected at pin 0, so
                // it can push current into the circuit.
                if (it != loads.end()) {
                    source(it->second.back_emf, at_least(it->second.resistance, 0.05));
                } else {
                    // A test load of 0 means none: 1 MΩ stands in for an open output rather than a
                    // short.
                    source(0.0, k.test_load_ohms > 0.0 ? at_least(k.test_load_ohms, 0.05) : 1000000.0);
                }
            }
        },
        comp.kind);
}

// Current by the sign convention of the readings: out of pin 0 for sources, into pin 0 for loads.
double component_current(const ComponentKind& kind, const StampRecord& rec, const SwitchingElement* sw,
                         double v) {
    return std::visit(
        [&](const auto& k) -> double {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Battery> || std::is_same_v<K, Dynamo>) {
                return (rec.e - v) / at_least(rec.r, 0.0001);
            } else if constexpr (std::is_same_v<K, SolarPanel>) {
                // An element stays on slightly below its threshold, where this product would be
                // negative; the floor keeps the clamp from feeding the panel.
                const double clamp = sw && sw->on ? std::max((v - sw->vth) * sw->g_on, 0.0) : 0.0;
                return rec.i - v / 400.0 - clamp;
            } else if constexpr (std::is_same_v<K, Capacitor>) {
                // Positive while charging: with g = 5 S, going from 2 V to 3 V reads 5 A. rec.e
                // still holds the old voltage even after the component has been updated.
                return rec.g * v - rec.g * rec.e;
            } else if constexpr (std::is_same_v<K, Diode>) {
                return sw && sw->on ? (v - sw->vth) * sw->g_on : v * kOpenConductance;
            } else if constexpr (std::is_same_v<K, PortInput>) {
                if (k.mode == PortInputMode::SwitchGate) return rec.g * v;
                return (rec.e - v) / at_least(rec.r, 0.0001);
            } else if constexpr (std::is_same_v<K, PortOutput>) {
                return rec.g * (v - rec.e);
            } else {
                // A new kind fails to compile until its current is decided, instead of falling
                // silently into the resistor rule.
                static_assert(std::is_same_v<K, Resistor> || std::is_same_v<K, Potentiometer> ||
                                  std::is_same_v<K, Switch> || std::is_same_v<K, Lamp> ||
                                  std::is_same_v<K, Ground>,
                              "every component has its current");
                return rec.g * v;
            }
        },
        kind);
}

// Parameters such as resistance or charge are left out on purpose, since they alter values and not
// positions. Wires are compared with their ids, because edges carry those into the solution.
bool same_layout(const Workspace& w, const CircuitSchematic& s) {
    if (!w.have_layout || w.placed.size() != s.components.size() || w.placed_wires != s.wires) return false;
    for (size_t c = 0; c < s.components.size(); ++c) {
        const CircuitComponent& comp = s.components[c];
        if (!(w.placed[c] == Placement{comp.kind.index(), comp.gx, comp.gy, comp.rot})) return false;
    }
    return true;
}

// Every matrix position a stamp can reach: the diagonal, and both ways between the nodes of every edge and
// of every component's pins, the reference's row and column excepted.
void build_pattern(Workspace& w, const CircuitSchematic& s) {
    const size_t n = w.nodes.points().size();
    std::vector<uint64_t>& keys = w.pattern_keys;
    keys.clear();
    // Adds both directions, which keeps the pattern structurally symmetric as the elimination
    // analysis expects. Connections to the reference are dropped, since its voltage is 0 and adds
    // nothing to other rows.
    auto join = [&](uint64_t i, uint64_t j) {
        if (i == w.ref || j == w.ref || i == j) return;
        keys.push_back(i << 32 | j);
        keys.push_back(j << 32 | i);
    };
    // The reference keeps its diagonal too, for the 1 that start_work puts there.
    for (uint64_t k = 0; k < n; ++k) keys.push_back(k << 32 | k);
    for (const Edge& e : w.edges) join(e.i, e.j);
    for (size_t c = 0; c < s.components.size(); ++c) {
        if (!std::holds_alternative<Ground>(s.components[c].kind))
            join(w.pin_nodes[2 * c], w.pin_nodes[2 * c + 1]);
    }
    // Row in the high half and column in the low half, so plain integer order is row by row with
    // ascending columns. Parallel parts give equal keys, which collapse into one entry.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    CompressedRows& m = w.matrix;
    m.n = n;
    m.row_start.assign(n + 1, 0);
    m.cols.clear();
    for (const uint64_t key : keys) {
        ++m.row_start[(key >> 32) + 1];
        m.cols.push_back(static_cast<uint32_t>(key));
    }
    // Turns the counts, stored one place ahead, into offsets: rows of 2, 1 and 3 entries go from
    // 0, 2, 1, 3 to 0, 2, 3, 6.
    for (size_t r = 0; r < n; ++r) m.row_start[r + 1] += m.row_start[r];
}

// The position must be in the pattern; for a missing one the search would return the place of
// another entry.
size_t slot(const CompressedRows& m, size_t r, size_t c) {
    const auto first = m.cols.begin() + static_cast<ptrdiff_t>(m.row_start[r]);
    const auto last = m.cols.begin() + static_cast<ptrdiff_t>(m.row_start[r + 1]);
    return static_cast<size_t>(std::lower_bound(first, last, static_cast<uint32_t>(c)) - m.cols.begin());
}

// Follows the same reference rule as stamp_conductance, resolved once per layout so that stamping
// needs no search.
PairSlots pair_slots(const Workspace& w, size_t i, size_t j) {
    const CompressedRows& m = w.matrix;
    if (i == w.ref) return {kNone, kNone, j == w.ref ? kNone : slot(m, j, j), kNone};
    if (j == w.ref) return {slot(m, i, i), kNone, kNone, kNone};
    return {slot(m, i, i), slot(m, i, j), slot(m, j, j), slot(m, j, i)};
}

// Keeps the order of writes of stamp_conductance, so rounding agrees with the dense reference even
// when both nodes are the same.
void stamp_slots(std::vector<double>& values, const PairSlots& s, double g) {
    if (s.ii != kNone) values[s.ii] += g;
    if (s.ij != kNone) values[s.ij] -= g;
    if (s.jj != kNone) values[s.jj] += g;
    if (s.ji != kNone) values[s.ji] -= g;
}

void build_slots(Workspace& w, const CircuitSchematic& s) {
    const size_t n = w.nodes.points().size();
    w.diagonal_slots.resize(n);
    for (size_t k = 0; k < n; ++k) w.diagonal_slots[k] = slot(w.matrix, k, k);
    w.edge_slots.clear();
    for (const Edge& e : w.edges) w.edge_slots.push_back(pair_slots(w, e.i, e.j));
    w.component_slots.clear();
    // Grounds get an entry as well, though nothing is stamped through it, so that the list stays
    // indexed by component.
    for (size_t c = 0; c < s.components.size(); ++c)
        w.component_slots.push_back(pair_slots(w, w.pin_nodes[2 * c], w.pin_nodes[2 * c + 1]));
}

// Nodes, edges, reference node and matrix pattern, rebuilt only when the layout changed (or always).
void prepare_layout(Workspace& w, const CircuitSchematic& s, bool reuse) {
    // This also holds for a refused layout, whose recorded size makes fits() fail again without
    // new analysis.
    if (reuse && same_layout(w, s)) return;
    // A large layout's matrices go back before another layout is built.
    if (w.bytes() > kKeepWorkspaceBytes) w = Workspace{};
    build_nodes(w, s);
    const size_t n = w.nodes.points().size();
    // Stands when the analysis below is skipped: the eliminated matrix holds at least its n
    // diagonals, so an n over the limit already makes fits() false.
    w.pattern_entries = n;
    w.have_plan = false;
    w.have_structure = false;
    if (n > 0 && n <= kMaxEliminationEntries) {
        // The order matters: the pattern needs edges and reference, and the slots need the
        // finished pattern.
        build_edges(w, s);
        w.ref = reference_node(w, s);
        build_pattern(w, s);
        w.pattern_entries = elimination_entries(w.matrix, kMaxEliminationEntries);
        if (w.pattern_entries <= kMaxEliminationEntries) {
            build_slots(w, s);
            w.have_structure = make_elimination_structure(w.matrix, kMaxEliminationEntries, w.structure);
            const size_t updates = w.have_structure ? w.structure.updates() : 0;
            // A layout whose every solve would take seconds is refused like one too large for memory.
            if (updates > kMaxEliminationUpdates) {
                // One past the limit is the mark that SparseSystem::fits() turns into a refusal.
                w.pattern_entries = kMaxEliminationEntries + 1;
                w.have_structure = false;
            }
            // Small eliminations are recorded update by update: replaying them is cheaper still.
            if (w.have_structure && updates <= kMaxPlanOps)
                w.have_plan = make_elimination_plan(w.matrix, kMaxPlanOps, w.plan);
        }
    }
    // Recorded last and for refused layouts too, so that same_layout can recognise either on the
    // next call.
    w.placed.clear();
    for (const CircuitComponent& c : s.components) w.placed.push_back({c.kind.index(), c.gx, c.gy, c.rot});
    w.placed_wires = s.wires;
    w.have_layout = true;
}

// The matrices of the dense reference: N × N, row-major.
struct DenseSystem {
    static constexpr bool kReuseLayout = false;  // so the reference also checks the reuse
    Workspace& w;
    size_t n;
    bool fits() const { return n <= kMaxDenseNodes; }
    void clear_base() { w.base.assign(n * n, 0.0); }
    void add_base_diagonal(size_t k, double g) { w.base[k * n + k] += g; }
    void stamp_base(size_t i, size_t j, const PairSlots&, double g) {
        stamp_conductance(w.base, n, i, j, w.ref, g);
    }
    void start_work() {
        // Each pass starts from the fixed stamps again, because the previous elimination and
        // switching states have altered the working copy.
        w.dense_work = w.base;
        // Stamps leave the reference's row and column empty; a 1 here with a right-hand side of 0
        // makes its voltage exactly 0.
        w.dense_work[w.ref * n + w.ref] = 1.0;
    }
    void stamp_work(size_t i, size_t j, const PairSlots&, double g) {
        stamp_conductance(w.dense_work, n, i, j, w.ref, g);
    }
    bool eliminate() {
        eliminate_dense(w.dense_work, w.rhs, w.x, n);
        return true;
    }
};

// The same matrices holding only the positions of the layout's pattern.
struct SparseSystem {
    static constexpr bool kReuseLayout = true;
    Workspace& w;
    size_t n;
    bool fits() const { return w.pattern_entries <= kMaxEliminationEntries; }
    void clear_base() { w.base.assign(w.matrix.cols.size(), 0.0); }
    void add_base_diagonal(size_t k, double g) { w.base[w.diagonal_slots[k]] += g; }
    void stamp_base(size_t, size_t, const PairSlots& s, double g) { stamp_slots(w.base, s, g); }
    void start_work() {
        w.matrix.values = w.base;
        w.matrix.values[w.diagonal_slots[w.ref]] = 1.0;
    }
    void stamp_work(size_t, size_t, const PairSlots& s, double g) { stamp_slots(w.matrix.values, s, g); }
    bool eliminate() {
        // Tried from cheapest to most general. The plan and the row method give up, with x and rhs
        // untouched, when pivoting would swap rows; eliminate_sparse can swap and is allowed twice
        // the entries, as swaps may cause more fill.
        if (w.have_plan && eliminate_planned(w.plan, w.matrix, w.rhs, w.x, w.plan_values, w.plan_rhs))
            return true;
        if (w.have_structure && eliminate_by_rows(w.structure, w.matrix, w.rhs, w.x, w.by_rows)) return true;
        return eliminate_sparse(w.matrix, w.rhs, w.x, w.elimination, 2 * kMaxEliminationEntries);
    }
};

// Gives the matrices' memory back but remembers the layout as too large, so that solving it again on the
// next substep is refused at once instead of analysed afresh (the dense reference forgets it: it never
// reuses a layout, and its own refusal says nothing of the sparse solve's).
template <class System>
void refuse_layout(Workspace& w) {
    if (!System::kReuseLayout) {
        // Drops everything, including the layout, so the next call analyses again.
        w = Workspace{};
        return;
    }
    Workspace kept;
    kept.placed = std::move(w.placed);
    kept.placed_wires = std::move(w.placed_wires);
    kept.have_layout = w.have_layout;
    // The node count is read from here on the next refused call, to report too_large_nodes.
    kept.nodes = std::move(w.nodes);
    kept.pattern_entries = kMaxEliminationEntries + 1;
    w = std::move(kept);
}

// Runs one time step. A refusal returns before battery charge or capacitor voltage is touched, so
// the schematic then stays as it was.
template <class System>
CircuitSolution solve_with(CircuitSchematic& schematic, const PortDrives& drives, const OutputLoads& loads,
                           double dt, SolutionDetail detail, Workspace& w) {
    CircuitSolution solution;
    prepare_layout(w, schematic, System::kReuseLayout);
    const size_t n = w.nodes.points().size();
    if (n == 0) return solution;
    System system{w, n};
    if (!system.fits()) {
        solution.too_large_nodes = n;
        refuse_layout<System>(w);
        return solution;
    }
    const size_t ref = w.ref;
    // Held to 0.1 ms..0.25 s: a step of 0 or NaN becomes 0.0001, which keeps C/dt finite, and a
    // long pause cannot drain a battery in one call.
    const double step = std::min(at_least(dt, 0.0001), 0.25);

    // The brightest light in any drive reaches each solar panel, whichever component that drive
    // belongs to.
    double light_max = 0.0;
    for (const auto& [id, drive] : drives) {
        if (drive.light > light_max) light_max = drive.light;  // NaN never compares greater
    }

    system.clear_base();
    w.base_rhs.assign(n, 0.0);
    for (size_t k = 0; k < n; ++k) {
        if (k != ref) system.add_base_diagonal(k, kLeakConductance);
    }
    for (size_t e = 0; e < w.edges.size(); ++e)
        system.stamp_base(w.edges[e].i, w.edges[e].j, w.edge_slots[e], kWireConductance);

    w.switching.clear();
    w.stamps.clear();
    for (size_t c = 0; c < schematic.components.size(); ++c) {
        const CircuitComponent& comp = schematic.components[c];
        // A Ground leaves no record, so it gets no reading.
        if (std::holds_alternative<Ground>(comp.kind)) continue;
        StampRecord rec{c, w.pin_nodes[2 * c], w.pin_nodes[2 * c + 1]};
        stamp_component(w, comp, rec, drives, loads, step, light_max);
        if (rec.g != 0.0) system.stamp_base(rec.a, rec.b, w.component_slots[c], rec.g);
        const bool is_output = std::holds_alternative<PortOutput>(comp.kind);
        // A passive output has no back-EMF to inject; values up to 1e-9 V count as none.
        if (rec.i != 0.0 && (!is_output || std::abs(rec.e) > 1e-9))
            inject(w.base_rhs, rec.a, rec.b, ref, rec.i);
        w.stamps.push_back(rec);
    }

    // Every switching element starts off; states flip until they agree with the solution.
    for (int solves = 0; solves < kMaxSolves; ++solves) {
        system.start_work();
        w.rhs = w.base_rhs;
        w.rhs[ref] = 0.0;
        for (const SwitchingElement& sw : w.switching) {
            const PairSlots& slots = w.component_slots[sw.component];
            if (sw.on) {
                system.stamp_work(sw.a, sw.b, slots, sw.g_on);
                // The element conducts g × (v - vth), and this constant part moves to the
                // right-hand side: 40 S × 0.7 V is 28 A.
                inject(w.rhs, sw.a, sw.b, ref, sw.g_on * sw.vth);
            } else {
                system.stamp_work(sw.a, sw.b, slots, kOpenConductance);
            }
        }
        if (!system.eliminate()) {
            solution.too_large_nodes = n;
            refuse_layout<System>(w);
            return solution;
        }
        bool changed = false;
        for (SwitchingElement& sw : w.switching) {
            const double d = w.x[sw.a] - w.x[sw.b];
            // The gap between the two thresholds stops chatter: at vth = 0.7 an element turns on
            // above 0.71 V and off at 0.68 V or less. Written as a negated comparison so that a
            // NaN voltage also turns it off.
            if (sw.on && !(d > sw.vth - 0.02)) {
                sw.on = false;
                changed = true;
            } else if (!sw.on && d > sw.vth + 0.01) {
                sw.on = true;
                changed = true;
            }
        }
        // No flip means the voltages were computed with the very states they call for.
        if (!changed) break;
    }
    const std::vector<double>& x = w.x;
    const bool full = detail == SolutionDetail::Full;

    if (full) {
        const std::vector<GridPoint>& points = w.nodes.points();
        solution.node_voltages.reserve(n);
        for (size_t k = 0; k < n; ++k) solution.node_voltages.emplace(points[k], x[k]);

        solution.wire_currents.reserve(schematic.wires.size());
        for (const Edge& e : w.edges) {
            const double current = (x[e.i] - x[e.j]) * kWireConductance;
            auto [it, inserted] = solution.wire_currents.try_emplace(e.wire_id, current);
            // A wire cut into edges reports the edge with the largest magnitude, sign kept: 0.5 A
            // and -2 A give -2 A.
            if (!inserted && std::abs(current) > std::abs(it->second)) it->second = current;
        }
        solution.readings.reserve(w.stamps.size());
    }
    // The port lists sized once: grown one reading at a time they moved their names on every growth.
    size_t in_count = 0, out_count = 0;
    for (const StampRecord& rec : w.stamps) {
        const ComponentKind& kind = schematic.components[rec.component].kind;
        in_count += is_in_side(kind) ? 1 : 0;
        out_count += std::holds_alternative<PortOutput>(kind) ? 1 : 0;
    }
    solution.in_ports.reserve(in_count);
    solution.out_ports.reserve(out_count);
    if (!full) solution.readings.reserve(in_count);

    for (const StampRecord& rec : w.stamps) {
        CircuitComponent& comp = schematic.components[rec.component];
        const SwitchingElement* sw = rec.switching == kNone ? nullptr : &w.switching[rec.switching];
        // Pin 0 minus pin 1, so a source feeding a load normally reads positive.
        const double v = x[rec.a] - x[rec.b];
        const double current = finite_or_zero(component_current(comp.kind, rec, sw, v));
        const double power = finite_or_zero(std::abs(v * current));
        // Without full detail the readings cover the input side alone, which is the count reserved
        // above.
        if (full || is_in_side(comp.kind)) solution.readings[comp.id] = {v, current, power};
        // The energy of the step over the capacity in joules: 60 W for 0.25 s from 20 Wh is 15 /
        // 72000, about 0.0002 of the charge. A result that is not finite leaves the charge as it
        // was.
        if (auto* bat = std::get_if<Battery>(&comp.kind)) {
            // Discharge lowers the charge, charging raises it.
            const double soc = bat->soc - v * current * step / (at_least(bat->capacity_wh, 0.1) * 3600.0);
            if (std::isfinite(soc)) bat->soc = std::clamp(soc, 0.0, 1.0);
        } else if (auto* cap = std::get_if<Capacitor>(&comp.kind)) {
            // Becomes the source voltage of the companion model on the next call, so calling again
            // moves the circuit on even if nothing else changed.
            cap->voltage = v;
        } else if (std::holds_alternative<Lamp>(comp.kind)) {
            solution.total_power += power;
        } else if (std::holds_alternative<Dynamo>(comp.kind)) {
            // Ports are appended in component order under the same names that schematic_in_ports
            // gives.
            solution.in_ports.push_back({comp.label, comp.id, v, current, power});
        } else if (const auto* in = std::get_if<PortInput>(&comp.kind)) {
            solution.in_ports.push_back({in->port_name, comp.id, v, current, power});
        } else if (const auto* out = std::get_if<PortOutput>(&comp.kind)) {
            solution.out_ports.push_back({out->port_name, comp.id, v, current, power});
            solution.total_power += power;
        }
    }
    // A large schematic's matrices are kept only for the same layout's next call (the next substep's): the
    // dense reference never reuses a layout, so its memory goes back at once.
    if (!System::kReuseLayout && w.bytes() > kKeepWorkspaceBytes) w = Workspace{};
    return solution;
}

}  // namespace

// Adds g to both diagonals and subtracts it from the two cross entries of the row-major n × n
// matrix. The reference's row and column are skipped, so a part between a node and the reference
// changes just that node's diagonal.
void stamp_conductance(std::vector<double>& m, size_t n, size_t i, size_t j, size_t ref, double g) {
    if (i == ref) {
        if (j != ref) m[j * n + j] += g;
        return;
    }
    m[i * n + i] += g;
    if (j != ref) {
        m[i * n + j] -= g;
        m[j * n + j] += g;
        m[j * n + i] -= g;
    }
}

// Gives the Workspace local to these functions a name that the class can own through lists_.
struct CircuitWorkspace::Lists : Workspace {};

CircuitWorkspace::CircuitWorkspace() = default;
// A copy starts without lists and analyses its layout on its first solve; they are scratch data,
// so no result is lost.
CircuitWorkspace::CircuitWorkspace(const CircuitWorkspace&) {}
CircuitWorkspace& CircuitWorkspace::operator=(const CircuitWorkspace& other) {
    // The old lists are dropped rather than replaced by the other's, while self-assignment keeps
    // them.
    if (this != &other) lists_.reset();
    return *this;
}
CircuitWorkspace::CircuitWorkspace(CircuitWorkspace&&) noexcept = default;
CircuitWorkspace& CircuitWorkspace::operator=(CircuitWorkspace&&) noexcept = default;
// Defined here because destroying the lists needs the complete Lists type.
CircuitWorkspace::~CircuitWorkspace() = default;

CircuitWorkspace::Lists& CircuitWorkspace::lists() {
    if (!lists_) lists_ = std::make_unique<Lists>();
    return *lists_;
}

// The workspace is modified throughout the call, so one workspace must not serve two solves at the
// same time.
CircuitSolution solve_circuit(CircuitSchematic& schematic, const PortDrives& drives, const OutputLoads& loads,
                              double dt, CircuitWorkspace& workspace, SolutionDetail detail) {
    return solve_with<SparseSystem>(schematic, drives, loads, dt, detail, workspace.lists());
}

CircuitSolution solve_circuit(CircuitSchematic& schematic, const PortDrives& drives, const OutputLoads& loads,
                              double dt, SolutionDetail detail) {
    // Starts empty, so each call pays for the whole layout analysis; repeated steps are cheaper
    // with a kept workspace.
    Workspace w;
    return solve_with<SparseSystem>(schematic, drives, loads, dt, detail, w);
}

// Goes through the same stamping and switching loop and changes the schematic alike, so a
// comparison with solve_circuit needs a separate copy of the schematic for each.
CircuitSolution solve_circuit_dense(CircuitSchematic& schematic, const PortDrives& drives,
                                    const OutputLoads& loads, double dt) {
    Workspace w;
    return solve_with<DenseSystem>(schematic, drives, loads, dt, SolutionDetail::Full, w);
}

}  // namespace kinora
