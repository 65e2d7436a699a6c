/*
 * Runs a scene without a window and writes what was asked for. The source is loaded, the overrides
 * change it, and the runtime is refreshed from the changed scene before stepping; the outputs all
 * describe the state after the last frame. Any failure returns at once, so a later output is not
 * attempted, while files already written stay.
 */
#include "cli/headless.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/console.h"
#include "exports/fbd_svg.h"
#include "exports/report_table.h"
#include "exports/telemetry_csv.h"
#include "exports/text_format.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "presets/builders.h"
#include "scene_file/atomic_write.h"
#include "scene_file/scene_file.h"
#include "services/frame_checks.h"
#include "services/scene_source.h"

namespace kinora {

// Both the frame count and dt go through this clamp, so they agree, and an fps of 0 becomes 10
// instead of a division by zero.
static uint32_t headless_frame_rate(uint32_t fps) { return std::clamp<uint32_t>(fps, 10, 1000); }

uint64_t headless_frame_count(double duration, uint32_t fps) {
    // std::max(NaN, 0.0) would keep the NaN: a NaN duration must run no frame.
    const double d = duration > 0.0 ? duration : 0.0;
    // A duration of 0.25 s at 5 fps is clamped to 10 fps and gives 2.5, rounded to 3 frames.
    const double frames = std::round(d * headless_frame_rate(fps));
    // An infinite product, or any from 2^64 up, would not fit the cast.
    if (!(frames < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(frames);
}

Status run_headless(const HeadlessRunOptions& o) {
    Result<std::optional<Scene>> loaded = load_scene_source(o.scene, o.preset);
    if (!loaded) return make_error(loaded.error());
    // With neither a scene nor a preset given, the inclined pulley is used.
    Scene scene = loaded.value() ? std::move(*loaded.value()) : preset_inclined_pulley();
    if (Status st = apply_scene_overrides(scene, o.gravity, o.substeps, o.densities, o.fluid_density); !st)
        return st;

    // 2 s at 60 fps makes 120 frames of 1/60 s.
    const uint64_t frames = headless_frame_count(o.duration, o.fps);
    const double dt = 1.0 / headless_frame_rate(o.fps);
    SceneRuntime runtime = new_scene_runtime();
    refresh_runtime(scene, runtime);
    // A scene that is refused already as loaded (a schematic too large to solve) runs no frame.
    if (Status st = check_frame_state(scene, runtime); !st) return st;
    if (frames > 0) {
        // The run stops at the first frame that leaves a state not worth stepping on from.
        for (uint64_t i = 0; i < frames; ++i) {
            physics_step(scene, runtime, dt);
            if (Status st = check_frame_state(scene, runtime); !st) return st;
        }
    } else {
        // Every dynamic body still gets its one sample at t = 0.
        record_telemetry(runtime, scene);
    }

    if (!o.quiet) print_stdout(format_report_table(scene, runtime));
    if (o.csv) {
        if (Status st = write_file_atomic(*o.csv, write_telemetry_csv(scene, runtime)); !st) {
            return make_error("Failed writing CSV '" + display_text(*o.csv) + "': " + st.error());
        }
        if (!o.quiet) print_stdout("Exported CSV telemetry -> " + display_text(*o.csv) + "\n");
    }
    if (o.svg) {
        if (Status st = write_file_atomic(*o.svg, export_fbd_svg(scene, runtime, o.show_fbd, false)); !st) {
            return make_error("Failed writing SVG '" + display_text(*o.svg) + "': " + st.error());
        }
        if (!o.quiet) print_stdout("Exported SVG diagram   -> " + display_text(*o.svg) + "\n");
    }
    if (o.save_scene) {
        // The text is made before the target is touched, so a failure here leaves an existing file
        // as it was.
        Result<std::string> text = scene_file_text_for_path(scene, *o.save_scene);
        if (!text) return make_error(text.error());
        if (Status st = write_file_atomic(*o.save_scene, text.value()); !st) {
            return make_error("Failed writing preset '" + display_text(*o.save_scene) + "': " + st.error());
        }
        if (!o.quiet) print_stdout("Saved preset           -> " + display_text(*o.save_scene) + "\n");
    }
    return ok_status();
}

}  // namespace kinora
