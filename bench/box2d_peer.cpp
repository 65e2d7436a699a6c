// Our engine beside Box2D 2.4 on the same settled box piles, timed in one run so the ratio holds under any
// machine load, then the real-time factor of every built-in preset, and at the end a table of the speed
// targets with each figure of this run, met or not, and what bounds a figure that misses. Usage:
// bench_box2d_peer [timed frames] [preset seconds]   (defaults 120 frames = 2 s, 4 s per preset; about two
// minutes on a quiet machine, mostly the 1600 pile on 1 to 8 threads; 60 and 1 give a rough table in half)
// Ours: physics_step at 32 substeps x 6 iterations, each pile settled once and then timed from the same state
// on 1, 2, 4 and 8 solver threads held to that count (the results are the same on each; the figures show the
// scaling), then with the solver's default, which uses as many threads as gain (the count it ended on is
// printed), the presets with that default, and the 1600 pile's cost over the 400 pile's once more from the
// two stepped in turns. The control for the threads: copies of the pile that share nothing, each on a thread
// of its own, all at once, which show what the cores give this run when no data moves between them. The
// machine's load average is printed beside the figures, and the free cores it leaves. Box2D: one Step of
// 1/60 s per frame with its usual 8 velocity and 3 position iterations and sleeping off (our engine never
// lets a body sleep); the same boxes with sleeping on are printed too. Both worlds are built from the same
// scene records: box sizes, poses, density mass / area, friction mu_s (Box2D mixes coefficients as sqrt(a·b),
// as we do) and restitution, gravity 9.81 m/s². The benchmark only; nothing of Box2D is linked into the
// product. Then, for the 400-box pile, where a frame's time goes on 1, 2, 4 and 8 threads (physics_step's own
// profile, timed apart from the runs above): each stage's wall time, of it the part the solver's pool ran and
// the serial rest on the caller's thread alone; for the pool's ordered jobs (the faces' passes colour by
// colour) their work, the longest chain of pieces that wait for each other (the span: work / span is the
// most any number of threads can gain on them) and the share of their time the threads spent waiting. Last,
// why the pile's figures are what they are: the step schedule beside Box2D's, a pass's cost on one thread,
// the faces' passes' cost once spread over threads against one thread's, and what a cache line costs to move
// between two processors; and the 1600 pile's stages on one thread beside the 400 pile's. The windows'
// figure (the 1600 pile played at real time in the classic GUI and the studio) is bench_app's and
// bench_studio_play's, which need a virtual display; the table names them and gives the physics' share.
#include <box2d/box2d.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/solver_threads.h"
#include "physics/step_profile.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "support/scenes.h"
#include "tasks/task_runners.h"
#include "tasks/worker_pool.h"

using namespace kinora;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr int kSettleFrames = 240;              // 4 s: the piles have come to rest
constexpr unsigned kThreads[4] = {1, 2, 4, 8};  // the solver threads every pile runs on

// The speed targets: the 400 pile on one core at most 10x Box2D's wall time and at least 4x real time; the
// 1600 pile at least 1x real time on 4 cores and 2.5x faster there than on one; cost(1600)/cost(400) at most
// 4.2 on one core; every preset at least 100x real time.
constexpr double kPeerRatio = 10.0, kPileRealTime = 4.0, kLargeRealTime = 1.0, kLargeSpeedup = 2.5,
                 kCostRatio = 4.2, kPresetRealTime = 100.0;

// One row of the closing table.
struct Target {
    std::string figure;
    double value = 0.0;
    std::string target;  // e.g. "<= 10"
    bool met = false;
    std::string reason;  // what bounds the figure when it misses
    std::string peer;    // Box2D's figure of the same kind, where it has one
};

std::string format(const char* fmt, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, a, b, c, d);
    return text;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<b2World> box2d_world(const Scene& scene, bool sleeping) {
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, static_cast<float>(-scene.settings.gravity)));
    world->SetAllowSleeping(sleeping);
    for (const Body& b : scene.bodies) {
        const auto* box = std::get_if<BoxShape>(&b.shape);
        if (!box) continue;
        b2BodyDef def;
        def.type = b.is_static ? b2_staticBody : b2_dynamicBody;
        def.position.Set(static_cast<float>(b.pos.x), static_cast<float>(b.pos.y));
        def.angle = static_cast<float>(b.angle);
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape shape;
        shape.SetAsBox(static_cast<float>(box->width / 2), static_cast<float>(box->height / 2));
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = static_cast<float>(b.mass / (box->width * box->height));
        fixture.friction = static_cast<float>(b.mu_s);
        fixture.restitution = static_cast<float>(b.restitution);
        body->CreateFixture(&fixture);
    }
    return world;
}

double box2d_seconds(const Scene& scene, bool sleeping, int frames) {
    const auto world = box2d_world(scene, sleeping);
    for (int i = 0; i < kSettleFrames; ++i) world->Step(static_cast<float>(kDt), 8, 3);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) world->Step(static_cast<float>(kDt), 8, 3);
    return seconds_since(start);
}

double load_average() {
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
}

// A settled pile, stepped for the timed frames from the same state on each number of threads.
struct Settled {
    Scene scene;
    SceneRuntime rt;
};

// The runner every timed copy steps on; each sets its own count of its threads.
const std::shared_ptr<TaskRunner>& bench_runner() {
    static const std::shared_ptr<TaskRunner> runner = std::make_shared<WorkerPool>(kMaxSolverThreads);
    return runner;
}

Settled settled_pile(int count) {
    Settled s{testing::box_pile(count), new_scene_runtime()};
    s.rt.threads.set_runner(bench_runner());
    for (int i = 0; i < kSettleFrames; ++i) physics_step(s.scene, s.rt, kDt);
    return s;
}

struct OurRun {
    double seconds = 0.0;
    unsigned in_use = 1;  // solver threads in use at the end
};

// `held`: the solver uses all `threads`; otherwise as many of them as gain.
OurRun our_run(const Settled& settled, int frames, unsigned threads, bool held = true) {
    Scene scene = settled.scene;
    SceneRuntime rt = settled.rt;
    rt.threads.set_count(threads);
    rt.threads.force(held);
    physics_step(scene, rt, kDt);  // the pool's threads started and warm
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, kDt);
    return {seconds_since(start), rt.threads.in_use()};
}

// The 1600 pile's cost over the 400 pile's on `threads` threads, the two stepped in turns a few frames at a
// time (the same frames of each), so that a change of the machine's speed weighs on both alike.
double cost_ratio_in_turns(const Settled& small, const Settled& large, unsigned threads) {
    constexpr int kRounds = 6, kFrames = 10;
    Scene scenes[2] = {small.scene, large.scene};
    SceneRuntime runtimes[2] = {small.rt, large.rt};
    for (SceneRuntime& rt : runtimes) {
        rt.threads.set_count(threads);
        rt.threads.force(true);
    }
    double seconds[2] = {};
    for (int pile = 0; pile < 2; ++pile) physics_step(scenes[pile], runtimes[pile], kDt);
    for (int round = 0; round < kRounds; ++round) {
        for (int pile = 0; pile < 2; ++pile) {
            const auto start = Clock::now();
            for (int i = 0; i < kFrames; ++i) physics_step(scenes[pile], runtimes[pile], kDt);
            seconds[pile] += seconds_since(start);
        }
    }
    return seconds[1] / seconds[0];
}

// The settled pile's profile over `frames` frames on `threads` threads.
struct Profiled {
    StepProfile profile;
    unsigned in_use = 1;  // solver threads in use at the end
};

Profiled profiled_run(const Settled& settled, int frames, unsigned threads) {
    Scene scene = settled.scene;
    SceneRuntime rt = settled.rt;
    rt.threads.set_count(threads);
    rt.threads.force(true);
    physics_step(scene, rt, kDt);
    Profiled out;
    rt.threads.set_profile(&out.profile);
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, kDt);
    out.in_use = rt.threads.in_use();
    return out;
}

// Fills `runs` with the profiles on 1, 2, 4 and 8 threads and prints them.
void print_profiles(const Settled& settled, int frames, Profiled runs[4]) {
    for (int t = 0; t < 4; ++t) runs[t] = profiled_run(settled, frames, kThreads[t]);
    // ms a frame; the serial part of a stage leaves out the pool's jobs and the profile's own sums.
    const auto ms = [](int64_t ns, const StepProfile& q) {
        return 1e-6 * static_cast<double>(ns) / q.frames;
    };
    const auto serial_of = [](const StepProfile& q, size_t k) {
        return q.stage_ns[k] - q.pooled_ns[k] - q.bookkeeping_ns[k];
    };
    const auto sum = [](auto&& of) {
        int64_t total = 0;
        for (size_t k = 0; k < kStepStages; ++k) total += of(k);
        return total;
    };
    std::printf(
        "\n400 pile, where a frame goes (%d profiled frames, ms a frame): serial on the caller's thread "
        "alone, "
        "pooled in the pool's jobs\n",
        frames);
    std::printf("%-13s %7s %7s %8s %7s %8s %7s %7s %9s %9s %9s\n", "threads", "frame", "serial", "serial %",
                "pooled", "ordered", "work", "span", "work/span", "waiting %", "most x");
    const double one_thread =
        ms(sum([&](size_t k) { return serial_of(runs[0].profile, k); }), runs[0].profile);
    for (int t = 0; t < 4; ++t) {
        const StepProfile& q = runs[t].profile;
        const double serial = ms(sum([&](size_t k) { return serial_of(q, k); }), q);
        const double pooled = ms(sum([&](size_t k) { return q.pooled_ns[k]; }), q);
        const double frame = serial + pooled;
        const double work = ms(q.work_ns, q), span = ms(q.span_ns, q);
        const double waiting =
            q.present_ns > 0 ? 100.0 * static_cast<double>(q.present_ns - q.work_ns) / q.present_ns : 0.0;
        char name[32];
        std::snprintf(name, sizeof name, "%u (%u used)", kThreads[t], runs[t].in_use);
        std::printf("%-13s %7.2f %7.2f %8.1f %7.2f %8.2f %7.2f %7.2f %9.1f %9.1f %9.2f\n", name, frame,
                    serial, 100.0 * serial / frame, pooled, ms(q.schedule_ns, q), work, span,
                    span > 0 ? work / span : 0.0, waiting, one_thread / serial);
        if (q.serial_jobs > 0)
            std::printf("%-13s %lld of %lld pool jobs ran on the caller's thread alone\n", "",
                        static_cast<long long>(q.serial_jobs),
                        static_cast<long long>(q.serial_jobs + q.jobs));
    }
    std::printf(
        "ordered: wall time of the ordered jobs (the faces' passes, colour by colour); work: the time of "
        "their pieces; span: their longest chain of waits (work/span: the most threads can gain on them); "
        "waiting: "
        "share of the threads' time in them spent waiting; most x: 1 thread's frame / this serial part, the "
        "most any speed of the pool gives\nserial ms a frame by stage:\n%-13s",
        "threads");
    for (const char* stage : kStepStageNames) std::printf(" %11s", stage);
    std::printf("\n");
    for (int t = 0; t < 4; ++t) {
        std::printf("%-13u", kThreads[t]);
        for (size_t k = 0; k < kStepStages; ++k)
            std::printf(" %11.2f", ms(serial_of(runs[t].profile, k), runs[t].profile));
        std::printf("\n");
    }
    std::printf("pooled ms a frame by stage:\n");
    for (int t = 1; t < 4; ++t) {
        std::printf("%-13u", kThreads[t]);
        for (size_t k = 0; k < kStepStages; ++k)
            std::printf(" %11.2f", ms(runs[t].profile.pooled_ns[k], runs[t].profile));
        std::printf("\n");
    }
}

// The settled pile stepped on `copies` threads at once, each its own copy on one solver thread (nothing
// shared between them): the mean time of a copy. Set beside one copy's time, what the cores give when no
// data moves between them.
double copies_seconds(const Settled& settled, int frames, unsigned copies) {
    std::vector<double> seconds(copies, 0.0);
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned c = 0; c < copies; ++c) {
        threads.emplace_back([&, c] {
            Scene scene = settled.scene;
            SceneRuntime rt = settled.rt;
            rt.threads.set_count(1);
            physics_step(scene, rt, kDt);
            // All start together, so that every copy is timed while all run.
            ready.fetch_add(1);
            while (ready.load() < copies) std::this_thread::yield();
            const auto start = Clock::now();
            for (int i = 0; i < frames; ++i) physics_step(scene, rt, kDt);
            seconds[c] = seconds_since(start);
        });
    }
    for (std::thread& t : threads) t.join();
    double total = 0.0;
    for (const double v : seconds) total += v;
    return total / copies;
}

#if defined(__linux__)
// One cache line passed back and forth between threads held to processors `a` and `b`: nanoseconds a move.
double line_move_ns(int a, int b) {
    constexpr uint64_t kMoves = 20000;
    struct alignas(64) Line {
        std::atomic<uint64_t> value{0};
    };
    Line line;
    auto pin = [](int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    };
    // Each side writes the next number when it sees the other's: every move takes the line to the other core.
    auto side = [&](int cpu, uint64_t parity) {
        pin(cpu);
        for (uint64_t v = parity; v < 2 * kMoves; v += 2) {
            while (line.value.load(std::memory_order_acquire) != v) {
            }
            line.value.store(v + 1, std::memory_order_release);
        }
    };
    const auto start = Clock::now();
    std::thread other(side, b, 1);
    side(a, 0);
    other.join();
    return 1e9 * seconds_since(start) / (2 * kMoves);
}
#endif

// The control for the threads: copies of the pile that share nothing, one thread each, all at once.
constexpr unsigned kCopies[3] = {2, 4, 8};
struct Control {
    double alone = 0.0;   // a copy's seconds alone, the faster of before and after the others
    double each[3] = {};  // a copy's seconds as one of kCopies[k]
    // The work of kCopies[k] cores over one core's.
    double gain(int k) const { return kCopies[k] * alone / each[k]; }
};

Control control_run(const Settled& settled, int frames) {
    Control c;
    // One copy alone before and after the others, the faster of the two: the machine's speed drifts.
    c.alone = copies_seconds(settled, frames, 1);
    for (int k = 0; k < 3; ++k) c.each[k] = copies_seconds(settled, frames, kCopies[k]);
    c.alone = std::min(c.alone, copies_seconds(settled, frames, 1));
    return c;
}

// Why the pile's figures are what they are, measured in this run: our fixed step schedule against Box2D's,
// what one pass costs on one thread, how much more the faces' passes cost once their colours are spread over
// threads, what the cores give on work of their own, and what moving a cache line between cores costs.
// `timed`: the frames behind `ours` (seconds on 1, 2, 4, 8 threads) and `peer` (Box2D's seconds).
void print_why(const Settled& settled, int timed, const double ours[4], double peer, const Profiled* runs,
               const Control& control, int control_frames) {
    // The pile's settings are within the engine's bounds, which it would otherwise clamp them to.
    const uint32_t substeps = settled.scene.settings.substeps,
                   iterations = settled.scene.settings.solver_iters;
    const StepProfile& one = runs[0].profile;
    const auto us_each = [&](StepStage stage, double count) {
        return 1e-3 * static_cast<double>(one.stage_ns[static_cast<size_t>(stage)]) / one.frames / count;
    };
    const double passes = static_cast<double>(substeps) * iterations;
    const double peer_us = 1e6 * peer / timed;
    std::printf("\nwhat bounds the 400 pile's figures:\n");
    std::printf(
        "- a frame's schedule: ours %u substeps x %u position iterations = %.0f passes over the contacts, "
        "%u velocity passes (each with up to %u settling sweeps) and %u contact detections; Box2D 8 + 3 "
        "iterations and 1 detection: %.1fx fewer passes\n",
        substeps, iterations, passes, substeps, iterations - 1, substeps, passes / 11.0);
    std::printf(
        "- one thread: a position iteration %.1f us, a velocity pass and its sweeps %.1f us, a detection "
        "%.1f us, a preparation %.1f us; Box2D's whole frame %.1f us, %.1f us an iteration\n",
        us_each(StepStage::Positions, passes), us_each(StepStage::Velocities, substeps),
        us_each(StepStage::Detection, substeps), us_each(StepStage::Preparation, substeps), peer_us,
        peer_us / 11.0);
    std::printf(
        "- %.0fx Box2D is a frame of %.0f us, %.1f us a position iteration with all the rest in it; %.0fx "
        "real "
        "time is %.0f us; this run's frame: %.0f us on 1 thread\n",
        kPeerRatio, kPeerRatio * peer_us, kPeerRatio * peer_us / passes, kPileRealTime,
        1e6 * kDt / kPileRealTime, 1e6 * ours[0] / timed);
    // The faces' passes on one thread, against the time of their pieces on more.
    const auto faces_ms = [](const StepProfile& q) {
        int64_t ns = 0;
        for (const StepStage s : {StepStage::Positions, StepStage::Holding, StepStage::Velocities})
            ns += q.stage_ns[static_cast<size_t>(s)];
        return 1e-6 * static_cast<double>(ns) / q.frames;
    };
    std::printf(
        "- the faces' passes: %.2f ms a frame on 1 thread (their stages whole, so the ratios below are "
        "the least they cost more); their pieces' own time",
        faces_ms(one));
    for (int t = 1; t < 4; ++t) {
        const StepProfile& q = runs[t].profile;
        const double work = 1e-6 * static_cast<double>(q.work_ns) / q.frames;
        std::printf("%s %.2f ms on %u threads (%.2fx)", t == 1 ? "" : ",", work, kThreads[t],
                    work / faces_ms(one));
    }
    std::printf("\n");
    std::printf(
        "- the cores on work of their own (copies of the pile on one thread each, all at once, %d frames): "
        "a copy %.3f s alone",
        control_frames, control.alone);
    for (int k = 0; k < 3; ++k)
        std::printf(", %.3f s as one of %u (%.2fx the work of one core)", control.each[k], kCopies[k],
                    control.gain(k));
    std::printf("\n");
#if defined(__linux__)
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) == 0) {
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 8; ++cpu) {
            if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
        }
        std::vector<double> moves;
        for (size_t i = 0; i < cpus.size(); ++i) {
            for (size_t j = i + 1; j < cpus.size(); ++j) moves.push_back(line_move_ns(cpus[i], cpus[j]));
        }
        sched_setaffinity(0, sizeof all, &all);
        if (!moves.empty()) {
            std::sort(moves.begin(), moves.end());
            std::printf(
                "- a cache line moved between two of %zu processors: %.0f ns at least, %.0f the median, %.0f "
                "at most (%zu pairs); a colour's pieces on other threads wait for the lines of the bodies the "
                "colour before moved, in every iteration\n",
                cpus.size(), moves.front(), moves[moves.size() / 2], moves.back(), moves.size());
        }
    }
#endif
    const double frame_us = 1e6 * ours[0] / timed;
    const double needed = std::max(frame_us / (1e6 * kDt / kPileRealTime), frame_us / (kPeerRatio * peer_us));
    std::printf("- so: the one-thread targets need %.2fx this run's speed on one thread\n", needed);
}

// Where the 1600 pile's frame grows faster than its four times the bodies: each stage's one-thread time
// a frame against the 400 pile's (`one`, profiled over the same number of frames).
void print_scaling(const Settled& settled_1600, const Profiled& one, int frames) {
    const Profiled large = profiled_run(settled_1600, frames, 1);
    const auto ms = [](const StepProfile& q, size_t k) {
        return 1e-6 * static_cast<double>(q.stage_ns[k]) / q.frames;
    };
    std::printf(
        "\n1600 pile against the 400 pile on 1 thread, by stage (%d profiled frames, ms a frame, and the "
        "ratio; 4 bodies for 1):\n",
        frames);
    double small_total = 0.0, large_total = 0.0;
    for (size_t k = 0; k < kStepStages; ++k) {
        const double a = ms(one.profile, k), b = ms(large.profile, k);
        small_total += a;
        large_total += b;
        if (a < 0.005) continue;
        std::printf("- %-12s %7.2f %8.2f %6.2fx\n", kStepStageNames[k], a, b, b / a);
    }
    std::printf("- %-12s %7.2f %8.2f %6.2fx\n", "whole frame", small_total, large_total,
                large_total / small_total);
    const size_t detection = static_cast<size_t>(StepStage::Detection);
    std::printf(
        "- the detection (the narrow phase of the substep's pairs with their filter and placing): %.1f %% of "
        "the 400 pile's frame, %.1f %% of the 1600 pile's\n",
        100.0 * ms(one.profile, detection) / small_total, 100.0 * ms(large.profile, detection) / large_total);
    std::printf(
        "(a stage well above 4x costs more a body than in the 400 pile; where its work a body is the same, "
        "the rest is memory: the larger pile's contacts, anchors, rows and solver bodies do not stay in the "
        "processor's caches from one pass to the next)\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    const double preset_seconds = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 4.0;
    const double simulated = frames * kDt;
    const unsigned processors = std::min(usable_processors(), kMaxSolverThreads);
    std::printf(
        "settled box piles, %d timed frames (%.2f s simulated) after %d untimed; %u processors usable\n",
        frames, simulated, kSettleFrames, processors);
    std::printf("%-6s %-13s %10s %12s %11s %13s %10s %6s\n", "pile", "threads", "ours (s)", "real-time x",
                "Box2D (s)", "Box2D sleeping", "ours/Box2D", "load");
    double ours_400[4] = {}, ours_1600[4] = {}, peer_400 = 0.0, peer_1600 = 0.0;
    OurRun default_400;
    Settled settled_400{Scene{}, new_scene_runtime()}, settled_1600{Scene{}, new_scene_runtime()};
    for (const int count : {400, 1600}) {
        const Scene scene = testing::box_pile(count);
        const double peer = box2d_seconds(scene, false, frames);
        const double peer_sleeping = box2d_seconds(scene, true, frames);
        (count == 400 ? peer_400 : peer_1600) = peer;
        const Settled settled = settled_pile(count);
        (count == 400 ? settled_400 : settled_1600) = settled;
        auto row = [&](const char* name, const OurRun& r) {
            std::printf("%-6d %-13s %10.3f %12.2f %11.4f %13.4f %10.1f %6.1f\n", count, name, r.seconds,
                        simulated / r.seconds, peer, peer_sleeping, r.seconds / peer, load_average());
        };
        for (int t = 0; t < 4; ++t) {
            const OurRun r = our_run(settled, frames, kThreads[t]);
            char name[32];
            std::snprintf(name, sizeof name, "%u", kThreads[t]);
            row(name, r);
            (count == 400 ? ours_400 : ours_1600)[t] = r.seconds;
        }
        const OurRun r = our_run(settled, frames, 0, false);
        char name[32];
        std::snprintf(name, sizeof name, "default (%u)", r.in_use);
        row(name, r);
        if (count == 400) default_400 = r;
    }
    std::printf(
        "(threads: held to that count; default: as many of the %u as gain, the count it ended on in "
        "brackets)\n",
        processors);
    std::printf(
        "400 pile on 1 thread: %.2fx real time (target at least %.0f), %.1fx Box2D's wall time (target at "
        "most %.0f)\n",
        simulated / ours_400[0], kPileRealTime, ours_400[0] / peer_400, kPeerRatio);
    std::printf(
        "1600 pile on 4 threads: %.2fx real time (target at least %.0f), %.2fx the 1-thread speed "
        "(target at least %.1f)\n",
        simulated / ours_1600[2], kLargeRealTime, ours_1600[0] / ours_1600[2], kLargeSpeedup);
    std::printf(
        "1600 pile cost / 400 pile cost: 1 thread %.2f (target at most 4.2, the figure in turns below "
        "counts), 2: %.2f, 4: %.2f, 8: %.2f\n",
        ours_1600[0] / ours_400[0], ours_1600[1] / ours_400[1], ours_1600[2] / ours_400[2],
        ours_1600[3] / ours_400[3]);
    const double turns_1 = cost_ratio_in_turns(settled_400, settled_1600, 1);
    const double turns_4 = cost_ratio_in_turns(settled_400, settled_1600, 4);
    std::printf(
        "1600 pile cost / 400 pile cost, the two stepped in turns (a drift of the machine's speed weighs on "
        "both): 1 thread %.2f (target at most 4.2), 4: %.2f\n",
        turns_1, turns_4);

    // The threads against the control: what the cores gave this run on copies that share nothing.
    const int control_frames = std::min(frames, 60);
    const double load = load_average();
    const Control control = control_run(settled_400, control_frames);
    int best = 0;
    for (int t = 1; t < 4; ++t) {
        if (ours_400[t] < ours_400[best]) best = t;
    }
    const double gained = ours_400[0] / ours_400[best];
    const double free_cores = std::max(0.0, processors - load);
    std::printf(
        "400 pile with threads: %.2fx the one-thread figure at best (%u threads); the control, copies of the "
        "pile that share nothing, one thread each: 2 did %.2fx the work "
        "of "
        "one core, 4 did %.2fx; about %.1f of %u processors free by the load average (%.1f)\n",
        gained, kThreads[best], control.gain(0), control.gain(1), free_cores, processors, load);
    std::printf("400 pile with the default threads: %.2fx real time, ended on %u thread%s\n",
                simulated / default_400.seconds, default_400.in_use, default_400.in_use == 1 ? "" : "s");
    if (gained < 1.5) {
        const bool busy = control.gain(1) < 3.0;
        std::printf(
            "the pool stays at one thread here: held to more threads the pile ran at most %.2fx as fast, "
            "%s\n",
            gained,
            busy ? "and the machine had not 4 cores to give (4 copies that share nothing did only that much "
                   "more than one: other work holds the rest)"
                 : "while 4 copies that share nothing did 3x or more: the waits between colours and the "
                   "bodies' lines moving between cores cost more than the cores give");
    }
    Profiled runs[4];
    print_profiles(settled_400, std::min(frames, 60), runs);
    print_why(settled_400, frames, ours_400, peer_400, runs, control, control_frames);
    print_scaling(settled_1600, runs[0], std::min(frames, 60));

    std::printf(
        "\npresets, %.1f s each at 1/60 s frames, solver threads as by default, the faster of two runs from "
        "the start (target at least 100x real time)\n",
        preset_seconds);
    std::printf("%-20s %10s %12s\n", "preset", "wall (s)", "real-time x");
    const int preset_frames = static_cast<int>(preset_seconds / kDt + 0.5);
    double slowest = 1e300;
    std::string slowest_slug;
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        double wall = 1e300;
        for (int run = 0; run < 2; ++run) {
            Scene scene = build_preset(i);
            SceneRuntime rt = new_scene_runtime();
            refresh_runtime(scene, rt);
            const auto start = Clock::now();
            for (int f = 0; f < preset_frames; ++f) physics_step(scene, rt, kDt);
            wall = std::min(wall, seconds_since(start));
        }
        const double factor = preset_frames * kDt / wall;
        if (factor < slowest) {
            slowest = factor;
            slowest_slug = preset_slug(i);
        }
        std::printf("%-20s %10.3f %12.1f\n", std::string(preset_slug(i)).c_str(), wall, factor);
    }
    const double preset_load = load_average();
    std::printf("slowest preset: %s, %.1fx real time (target at least 100; load %.1f)\n",
                slowest_slug.c_str(), slowest, preset_load);

    // The closing table: every target with this run's figure, and where it misses, what bounds it here.
    const uint32_t substeps = settled_400.scene.settings.substeps,
                   iterations = settled_400.scene.settings.solver_iters;
    const double passes = static_cast<double>(substeps) * iterations;
    const double frame_us = 1e6 * ours_400[0] / frames, peer_us = 1e6 * peer_400 / frames;
    const std::string cores = format(
        "the run had about %.1f of %.0f processors free (load %.1f; 4 copies that share nothing did "
        "%.2fx the work of one core)",
        free_cores, processors, load, control.gain(1));
    const bool four_free = free_cores >= 4.0 && control.gain(1) >= 3.5;
    // A busy machine slows one core too (a shared core, shared caches): its load goes beside the schedule.
    const std::string busy =
        free_cores >= 1.0 ? std::string() : format("; load %.1f on %.0f processors", load, processors);
    const std::string schedule = format(
        "the schedule is fixed: %.0f position passes, %.0f velocity passes and %.0f detections a frame "
        "against Box2D's 11 iterations and 1 detection (%.1fx the passes)",
        passes, substeps, substeps, passes / 11.0);
    std::vector<Target> targets;
    const double ratio = ours_400[0] / peer_400;
    targets.push_back({"400 pile, 1 core: our wall time / Box2D's", ratio, format("<= %.0f", kPeerRatio),
                       ratio <= kPeerRatio,
                       schedule +
                           format("; a frame is %.0f us, Box2D's %.0f us (%.1f us an iteration, ours %.1f "
                                  "us a pass with the rest of the frame in it)",
                                  frame_us, peer_us, peer_us / 11.0, frame_us / passes) +
                           busy,
                       format("%.0f us a frame", peer_us)});
    const double pile_rt = simulated / ours_400[0];
    targets.push_back({"400 pile, 1 core: real-time factor", pile_rt, format(">= %.0f", kPileRealTime),
                       pile_rt >= kPileRealTime,
                       format("a frame takes %.0f us on one core, %.0f us would do; ", frame_us,
                              1e6 * kDt / kPileRealTime) +
                           schedule + busy,
                       format("%.1fx", simulated / peer_400)});
    const double large_rt = simulated / ours_1600[2];
    targets.push_back(
        {"1600 pile, 4 cores: real-time factor", large_rt, format(">= %.0f", kLargeRealTime),
         large_rt >= kLargeRealTime,
         format("a frame takes %.1f ms on 4 threads, %.1f ms on one; ", 1e3 * ours_1600[2] / frames,
                1e3 * ours_1600[0] / frames) +
             (four_free ? std::string("the threads gain too little on the contact passes") : cores),
         format("%.1fx on 1", simulated / peer_1600)});
    const double speedup = ours_1600[0] / ours_1600[2];
    targets.push_back({"1600 pile: speed on 4 cores / on 1", speedup, format(">= %.1f", kLargeSpeedup),
                       speedup >= kLargeSpeedup,
                       (four_free ? std::string("the 4 cores were free: the passes' seams and the bodies "
                                                "shared between threads cost what the cores give")
                                  : cores),
                       "1 thread only"});
    targets.push_back(
        {"cost(1600) / cost(400), 1 core (in turns)", turns_1, format("<= %.1f", kCostRatio),
         turns_1 <= kCostRatio,
         "the 1600 pile's contacts, rows and bodies do not stay in the caches from pass to pass "
         "(see its stages above)",
         format("%.2f", peer_1600 / peer_400)});
    targets.push_back({"slowest preset: real-time factor", slowest, format(">= %.0f", kPresetRealTime),
                       slowest >= kPresetRealTime,
                       slowest_slug + format(" (load %.1f while the presets ran; ", preset_load) +
                           "a preset's frame is short, so a busy core weighs on it whole)",
                       "-"});
    std::printf("\nTargets (this run; load %.1f at the end, %u processors usable)\n", load_average(),
                processors);
    std::printf("%-44s %9s %8s  %-15s %-8s %s\n", "figure", "value", "target", "Box2D 2.4", "",
                "why not met");
    for (const Target& t : targets) {
        std::printf("%-44s %9.2f %8s  %-15s %-8s %s\n", t.figure.c_str(), t.value, t.target.c_str(),
                    t.peer.c_str(), t.met ? "met" : "not met", t.met ? "" : t.reason.c_str());
    }
    std::printf(
        "%-44s %9s %8s  %-15s %-8s %s\n", "windows play the 1600 pile at real time", "-", ">= 1", "-",
        "elsewhere",
        format("measured by bench_app and bench_studio_play on a virtual display, not run here (their pile "
               "has 400 boxes); the physics alone gives %.2fx real time on 4 threads here, the most either "
               "window can reach",
               large_rt)
            .c_str());
    return 0;
}
