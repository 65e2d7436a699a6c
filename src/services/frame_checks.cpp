#include "services/frame_checks.h"

#include <cmath>
#include <string>

#include "collision/contact.h"
#include "exports/text_format.h"

namespace kinora {

static bool finite_state(const Body& b) {
    return std::isfinite(b.pos.x) && std::isfinite(b.pos.y) && std::isfinite(b.angle) &&
           std::isfinite(b.vel.x) && std::isfinite(b.vel.y) && std::isfinite(b.omega);
}

Status check_frame_state(const Scene& scene, const SceneRuntime& runtime) {
    // Bodies piled so densely that one substep would need more contacts than the detection handles: going
    // on would let them pass through each other.
    if (runtime.too_many_contacts) {
        return make_error("too many contacts at t = " + format_fixed(runtime.sim_time, 3) +
                          " s: one detection pass met more than " + std::to_string(kMaxContacts) +
                          " contacts or pairs of nearby bodies; spread the bodies out or use fewer");
    }
    // A state that overflowed (a very stiff spring, huge inputs) only turns into NaN everywhere.
    for (const Body& b : scene.bodies) {
        if (finite_state(b)) continue;
        return make_error("the simulation diverged: the state of body '" + display_text(b.label) +
                          "' is no longer finite at t = " + format_fixed(runtime.sim_time, 3) + " s");
    }
    return ok_status();
}

}  // namespace kinora
