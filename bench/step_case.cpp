// Steps one scene, for profilers: instruction counts under callgrind repeat under any machine load.
// bench_step_case pile COUNT FRAMES [SETTLE]   a box pile, SETTLE untimed frames first (default 0)
// bench_step_case preset SLUG FRAMES           a built-in preset
// bench_step_case file PATH FRAMES [SETTLE]    a scene file (e.g. a pile saved once it has settled)
// e.g. valgrind --tool=callgrind --toggle-collect='measured_frames*' bench_step_case pile 400 60 240
// counts the instructions of the 60 measured frames only. KINORA_SOLVER_THREADS=N has the solver use N
// threads throughout (default: as many of one per processor as gain, as in a window). KINORA_SAVE_SCENE=PATH
// writes the scene as it is after the last frame, so that a settled pile can be profiled from a file without
// settling it again under the profiler. KINORA_STAGES=1 prints each stage's wall time a measured frame
// (physics_step's own profile). KINORA_COUNT_CONTACTS=1 prints the measured frames' contacts and faces.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "collision/contact.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/solver_threads.h"
#include "physics/step_profile.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "support/scenes.h"
#include "tasks/task_runners.h"
#include "tasks/worker_pool.h"

using namespace kinora;

// Two functions, not inlined, so a profiler can count the measured frames alone.
[[gnu::noinline]] void settling_frames(Scene& scene, SceneRuntime& rt, int frames) {
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, 1.0 / 60.0);
}
[[gnu::noinline]] void measured_frames(Scene& scene, SceneRuntime& rt, int frames) {
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, 1.0 / 60.0);
}

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 4 || (kind != "pile" && kind != "preset" && kind != "file")) {
        std::fprintf(
            stderr, "usage: %s pile COUNT FRAMES [SETTLE] | preset SLUG FRAMES | file PATH FRAMES [SETTLE]\n",
            argv[0]);
        return 2;
    }
    Scene scene;
    if (kind == "pile") {
        scene = testing::box_pile(std::max(1, std::atoi(argv[2])));
    } else if (kind == "file") {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Result<Scene> read = read_preset_file(text.str());
        if (!in || !read) {
            std::fprintf(stderr, "cannot read '%s'%s%s\n", argv[2], read ? "" : ": ",
                         read ? "" : read.error().c_str());
            return 2;
        }
        scene = std::move(read.value());
    } else {
        const uint8_t index = find_preset(argv[2]);
        if (index == kNoPreset) {
            std::fprintf(stderr, "no preset '%s'\n", argv[2]);
            return 2;
        }
        scene = build_preset(index);
    }
    const int frames = std::max(0, std::atoi(argv[3]));
    const int settle = kind != "preset" && argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    SceneRuntime rt = new_scene_runtime();
    if (const char* threads = std::getenv("KINORA_SOLVER_THREADS")) {
        const unsigned count = static_cast<unsigned>(std::max(1, std::atoi(threads)));
        rt.threads.set_runner(std::make_shared<WorkerPool>(count));
        rt.threads.set_count(count);
        rt.threads.force(true);
    } else {
        rt.threads.set_runner(shared_task_runner());
    }
    refresh_runtime(scene, rt);
    settling_frames(scene, rt, settle);
    // KINORA_COUNT_CONTACTS=1: the measured frames' contacts and faces (runs of one body pair and normal),
    // for figures per face; the probe's own cost is in the run, so count in a run of its own.
    struct Counts {
        uint64_t substeps = 0, contacts = 0, faces = 0, two_point = 0;
    } counts;
    const ContactProbe count_contacts = [&counts](const std::vector<Body>&, const std::vector<Contact>& list,
                                                  bool) {
        ++counts.substeps;
        counts.contacts += list.size();
        for (size_t first = 0; first < list.size();) {
            size_t last = first + 1;
            while (last < list.size() && list[last].body_a == list[first].body_a &&
                   list[last].body_b == list[first].body_b && list[last].normal == list[first].normal)
                ++last;
            ++counts.faces;
            if (last - first == 2) ++counts.two_point;
            first = last;
        }
    };
    const bool counting = std::getenv("KINORA_COUNT_CONTACTS") != nullptr;
    if (counting) rt.step_scratch.set_contact_probe(&count_contacts);
    StepProfile profile;
    const bool stages = std::getenv("KINORA_STAGES") != nullptr;
    if (stages) rt.threads.set_profile(&profile);
    const auto start = std::chrono::steady_clock::now();
    measured_frames(scene, rt, frames);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d frames in %.3f s: %.2fx real time, %u of %u solver threads in use at the end\n", frames,
                wall, frames / 60.0 / wall, rt.threads.in_use(), rt.threads.count());
    if (stages && frames > 0) {
        for (size_t k = 0; k < kStepStages; ++k)
            std::printf("%s %.3f ms\n", kStepStageNames[k],
                        1e-6 * static_cast<double>(profile.stage_ns[k]) / frames);
    }
    if (counting)
        std::printf("%llu substeps: %llu contacts, %llu faces (%llu of two points)\n",
                    static_cast<unsigned long long>(counts.substeps),
                    static_cast<unsigned long long>(counts.contacts),
                    static_cast<unsigned long long>(counts.faces),
                    static_cast<unsigned long long>(counts.two_point));
    if (const char* path = std::getenv("KINORA_SAVE_SCENE")) {
        const Result<std::string> saved = write_preset_file(scene);
        std::ofstream out(path, std::ios::binary);
        if (saved) out << saved.value();
        if (!saved || !out) {
            std::fprintf(stderr, "cannot write '%s'\n", path);
            return 1;
        }
    }
    return 0;
}
