#pragma once

#include "model/scene.h"
#include "physics/detail/contacts.h"
#include "physics/detail/step_context.h"

namespace kinora {

// ctx.joint_ends from the frame's pin_ends and rod_ends: 1 for a moving body at an end of a pin or rod;
// and each body's pins and rods (ctx.joints_from, ctx.joints_of). Empty without pins and rods.
void mark_joint_ends(const Scene& scene, StepContext& ctx);

// A face of the contact solve that bounces on a body a pin or rod holds, on the solve's speeds: its
// restitution met together with those joints, so that the bodies leave the blow as the joints let them move
// (a host pinned at its centre as a static one, a beam pinned at its middle by its inertia about the pin).
// Met with the free bodies' masses, the bounce gave the host a share that the joint's next correction took
// back out, and the rebound lost it: e = 1 on a pinned 8 kg box came back at 0.86. The joints' reactions to
// the blow are applied with it and, like the restitution impulse, booked nowhere. The approach is measured
// as the joints let the bodies move too, and their pre-solve speeds are left so for the velocity pass of the
// face, which then finds it leaving at its restitution's speed. The joints reach bodies beyond the face's
// pair: the caller's thread only.
void bounce_on_joints(const Scene& scene, StepContext& ctx, const SolverFace& face);

}  // namespace kinora
