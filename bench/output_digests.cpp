// Runs every built-in preset and three box piles and writes, per case, what a headless run produces (the
// report table, the telemetry CSV, the saved scene) plus a dump of the whole runtime and of the in-memory
// scene values with every float in hexadecimal, so a change in the last bit of any result shows. Usage:
// bench_output_digests OUT_DIR. bench/output_digests.sh hashes these files against a committed list.
// KINORA_SOLVER_THREADS=N has every case's solver use N threads; the outputs must be the same whatever the
// count.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exports/report_table.h"
#include "exports/telemetry_csv.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "support/scenes.h"
#include "tasks/worker_pool.h"

using namespace kinora;

namespace {

// Builds one text where a record starts on its own line and its values follow, each after a space.
// Every adder returns the object itself, so a record is written as one chained expression whose
// order is the column order. Changing a label, an order or a separator changes the dump for every
// case, and so its hash, even when the physics is the same.
class Dump {
public:
    Dump& text(const std::string& s) {
        out_ += s;
        return *this;
    }
    // %a writes the exact bits of the double, so two results that differ only in the last bit
    // print differently, where a short decimal would hide it; 0.0 and -0.0 differ too. The longest
    // finite value takes 24 characters, so with the leading space and the terminator it needs 26
    // of the 40 bytes.
    Dump& num(double v) {
        char buf[40];
        std::snprintf(buf, sizeof buf, " %a", v);
        out_ += buf;
        return *this;
    }
    // Ids and flags go out in decimal. A bool or an int passed to num() would fit this overload
    // and the double one equally well and not compile, which is why callers write uint64_t{flag}.
    Dump& num(uint64_t v) { return text(" " + std::to_string(v)); }
    Dump& vec(Vec2 v) { return num(v.x).num(v.y); }
    Dump& line(const std::string& s) { return text("\n" + s); }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

// Map entries in key order: the maps are unordered.
template <typename Map>
std::vector<typename Map::key_type> sorted_keys(const Map& map) {
    std::vector<typename Map::key_type> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Writes one line per id: the name, the id, then a time and a value for each entry in stored
// order. An id with an empty history still gets its line.
template <typename Series>
void dump_series(Dump& d, const std::string& name, const Series& series) {
    for (const uint64_t id : sorted_keys(series)) {
        d.line(name).num(id);
        for (const TimeValue& tv : series.at(id)) d.num(tv.first).num(tv.second);
    }
}

// The scene's own lists are walked in stored order, so a reordering of bodies or cables shows as a
// change; the runtime's maps go through sorted_keys, so their internal order does not.
std::string dump_state(const Scene& scene, const SceneRuntime& rt) {
    Dump d;
    // An unset e0 is written as -1.0, so the line keeps the same number of columns with or without
    // it.
    d.text("time")
        .num(rt.sim_time)
        .text(" energy")
        .num(rt.e0.value_or(-1.0))
        .num(rt.ek)
        .num(rt.ep_grav)
        .num(rt.ep_elastic);
    for (const Body& b : scene.bodies)
        d.line("body").num(b.id).vec(b.pos).num(b.angle).vec(b.vel).num(b.omega).num(b.pulley_spin);
    for (const Cable& c : scene.cables) {
        d.line("cable").num(c.id).num(c.length);
        for (const PulleyWaypoint& w : c.pulleys) d.num(w.side).num(uint64_t{w.enabled});
    }
    for (const BeltConnector& c : scene.belt_connectors)
        d.line("connector").num(c.id).vec(c.pos).num(c.idler_spin);
    for (const Belt& b : scene.belts) d.line("belt").num(b.id).num(b.travel);
    for (const uint64_t id : sorted_keys(rt.body_reports)) {
        const BodyReport& r = rt.body_reports.at(id);
        // With no support normal the pair (-9, -9) holds its place; its length is about 12.7, so
        // it cannot be mistaken for a unit vector.
        d.line("body-report").num(id).vec(r.support_normal.value_or(Vec2{-9.0, -9.0}));
        for (const Vec2 v : {r.gravity, r.normal, r.friction, r.tension, r.elastic, r.applied, r.buoyancy,
                             r.reaction, r.net, r.accel})
            d.vec(v);
        d.num(r.ek).num(r.ep);
    }
    for (const uint64_t id : sorted_keys(rt.spring_reports)) {
        const SpringReport& r = rt.spring_reports.at(id);
        d.line("spring-report").num(id).num(r.length).num(r.extension).num(r.force);
    }
    for (const uint64_t id : sorted_keys(rt.cable_reports)) {
        const CableReport& r = rt.cable_reports.at(id);
        d.line("cable-report").num(id).num(r.length).num(r.tension).num(uint64_t{r.taut});
        // The path varies in length, so it comes last and the fixed columns before it keep their
        // positions.
        for (const Vec2 p : r.path) d.vec(p);
    }
    for (const uint64_t id : sorted_keys(rt.belt_reports)) {
        const BeltReport& r = rt.belt_reports.at(id);
        d.line("belt-report").num(id).num(r.length).num(r.speed).num(r.tension);
        for (const Vec2 p : r.path) d.vec(p);
    }
    for (const uint64_t id : sorted_keys(rt.rod_reports))
        d.line("rod-report").num(id).num(rt.rod_reports.at(id).length).num(rt.rod_reports.at(id).force);
    for (const uint64_t id : sorted_keys(rt.pin_reports))
        d.line("pin-report")
            .num(id)
            .vec(rt.pin_reports.at(id).reaction)
            .num(rt.pin_reports.at(id).motor_torque);
    for (const uint64_t id : sorted_keys(rt.circuit_solutions)) {
        const CircuitSolution& s = rt.circuit_solutions.at(id);
        d.line("circuit").num(id).num(s.total_power).num(uint64_t{s.too_large_nodes});
        // Both groups are labelled "port"; only the order, inputs first, tells them apart in the
        // dump.
        for (const auto& ports : {s.in_ports, s.out_ports})
            for (const PortReading& p : ports)
                d.line("port " + p.name).num(p.component_id).num(p.voltage).num(p.current).num(p.power);
        for (const uint64_t c : sorted_keys(s.readings))
            d.line("reading")
                .num(c)
                .num(s.readings.at(c).voltage)
                .num(s.readings.at(c).current)
                .num(s.readings.at(c).power);
        for (const uint64_t w : sorted_keys(s.wire_currents))
            d.line("wire").num(w).num(s.wire_currents.at(w));
        // The entries are copied out and sorted by x, then by y: (1,5) comes before (2,0), which
        // comes before (2,3).
        std::vector<std::pair<GridPoint, double>> nodes(s.node_voltages.begin(), s.node_voltages.end());
        std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
            return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.y < b.first.y;
        });
        for (const auto& [p, v] : nodes)
            d.line("node").text(" " + std::to_string(p.x) + "," + std::to_string(p.y)).num(v);
    }
    for (const uint64_t id : sorted_keys(rt.device_outputs)) {
        const DeviceOutput& o = rt.device_outputs.at(id);
        d.line("device").num(id).num(o.voltage).num(o.current).num(o.power).num(o.level);
    }
    for (const uint64_t id : sorted_keys(rt.cable_states)) {
        const CableState& s = rt.cable_states.at(id);
        // The rest lengths come first, then four numbers for each wrap, all on the rope's single
        // line.
        d.line("rope").num(id);
        for (const double r : s.rest_lengths) d.num(r);
        for (const PulleyWrapState& w : s.wraps)
            d.num(w.body_id).num(w.angle_in).num(w.angle_out).num(w.split_angle);
    }
    for (const uint64_t id : sorted_keys(rt.body_samples)) {
        d.line("samples").num(id);
        for (const TelemetrySample& s : rt.body_samples.at(id))
            for (const double v : {s.t, s.x, s.y, s.vx, s.vy, s.speed, s.accel, s.ek, s.ep}) d.num(v);
    }
    for (const uint64_t id : sorted_keys(rt.trails)) {
        d.line("trail").num(id);
        for (const Vec2 p : rt.trails.at(id)) d.vec(p);
    }
    dump_series(d, "cable-tension", rt.cable_tension_history);
    dump_series(d, "spring-force", rt.spring_force_history);
    return d.str() + "\n";
}

bool write(const std::filesystem::path& path, const std::string& text) {
    // Binary mode stops the platform from translating line ends, so equal text gives equal bytes
    // and equal hashes.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Steps one case as a headless run does and writes its four files.
bool run_case(const std::filesystem::path& dir, const std::string& name, Scene scene, int frames) {
    SceneRuntime rt = new_scene_runtime();
    // Without the variable the runtime keeps the thread settings it was created with.
    if (const char* threads = std::getenv("KINORA_SOLVER_THREADS")) {
        // atoi gives 0 for text that is not a number, so "abc", "0" and "-3" all end up as one
        // thread.
        const unsigned count = static_cast<unsigned>(std::max(1, std::atoi(threads)));
        // The pool is built by the first case that gets here and shared by the later ones. Its
        // size is fixed at that point, which fits because the variable is read from the same
        // environment for every case.
        static const auto runner = std::make_shared<WorkerPool>(count);
        rt.threads.set_runner(runner);
        rt.threads.set_count(count);
        rt.threads.force(true);
    }
    refresh_runtime(scene, rt);
    // The time step is fixed and never measured, so the simulated time depends on the frame count
    // alone: 120 frames are 2 s.
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, 1.0 / 60.0);
    // Saved after the last step, so the file holds the scene as the run left it, not as it was
    // built. If saving fails, the error text becomes the file's content: the case goes on and the
    // failure shows up in the hash.
    const Result<std::string> saved = write_preset_file(scene);
    // The && chain stops at the first file that fails, leaving the rest of the case unwritten.
    return write(dir / (name + ".report.txt"), format_report_table(scene, rt)) &&
           write(dir / (name + ".csv"), write_telemetry_csv(scene, rt)) &&
           write(dir / (name + ".kinx"), saved ? saved.value() : "unsaved: " + saved.error()) &&
           write(dir / (name + ".state.txt"), dump_state(scene, rt));
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when the directory or a file could not be written,
// and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // With an error code passed in, a failure is reported through ec instead of thrown; a
    // directory that already exists is no error. A failure clears ok, which skips every case and
    // leads to the message at the end.
    std::filesystem::create_directories(dir, ec);
    bool ok = !ec;
    // The file names come from the preset's slug, not its index. The first failed case ends the
    // loop.
    for (uint8_t i = 0; ok && i < kPresetCount; ++i)
        ok = run_case(dir, "preset-" + std::string(preset_slug(i)), build_preset(i), 120);
    // The piles fall for these many frames: the larger ones are still falling, the smallest settles.
    const std::pair<int, int> piles[] = {{100, 240}, {400, 90}, {1600, 30}};
    // In simulated time the piles run for 4 s, 1.5 s and 0.5 s, shorter as the box count grows.
    for (const auto& [count, frames] : piles)
        if (ok) ok = run_case(dir, "pile-" + std::to_string(count), testing::box_pile(count), frames);
    if (!ok) std::fprintf(stderr, "cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
