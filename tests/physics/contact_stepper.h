/*
 * Advances a set of bodies one frame at a time, in equal substeps, by correcting positions first
 * and deriving velocities from them. Each substep moves the bodies under gravity, finds contacts
 * at the moved poses, pushes the poses apart over several iterations, reads velocities back from
 * the distance covered and ends with a velocity pass. Callers fill the body list, call frame once
 * per time step, then read poses, velocities and mean forces. Held faces and allowances outlive a
 * frame, so a stepper belongs to one set of bodies.
 */
#pragma once

// A bare substep loop with gravity and contacts only, so contact behaviour can be checked against closed
// forms without the rest of the engine.

#include <optional>
#include <vector>

#include "collision/contact.h"
#include "collision/prepare_contacts.h"
#include "physics/detail/contacts.h"
#include "physics/detail/friction_anchors.h"
#include "physics/detail/position_solve.h"
#include "physics/detail/velocity_pass.h"

namespace kinora::testing {

struct ContactStepper {
    std::vector<Body> bodies;
    double gravity = 9.81;
    int substeps = 32;
    int iterations = 6;
    PairSearch search = PairSearch::Grid;

    // Per-frame reports (mean force over the substeps) and the last substep's contacts.
    std::vector<Vec2> normal, friction;
    std::vector<std::optional<Vec2>> support;
    std::vector<Contact> contacts;
    HeldFaces held;  // kept from substep to substep as the world step keeps them
    FaceAllowances allowances;

    void frame(double dt) {
        const size_t n = bodies.size();
        const double h = dt / substeps, inv_h = 1.0 / h, inv_h2 = inv_h * inv_h;
        // At 60 frames per second with the defaults, h = 1/1920 s and 2·g·h is about 0.01, so the
        // floor of 0.25 applies; with a single substep 2·g·h = 0.327 takes over.
        const double bounce = std::max(2.0 * gravity * h, 0.25);
        const auto colliders = build_colliders(bodies);
        const auto inv = inverse_masses(bodies);
        normal.assign(n, {});
        friction.assign(n, {});
        support.assign(n, std::nullopt);
        std::vector<BodyPose> start(n);
        std::vector<BodyVelocity> pre(n);
        for (int k = 0; k < substeps; ++k) {
            for (size_t i = 0; i < n; ++i) {
                Body& b = bodies[i];
                if (!b.is_static) b.vel.y -= gravity * h;
                // Taken after gravity but before any contact correction; a static body counts as
                // motionless whatever its vel holds.
                pre[i] = b.is_static ? BodyVelocity{} : BodyVelocity{b.vel, b.omega};
                start[i] = {b.pos, b.angle};
                if (!b.is_static) {
                    b.pos += b.vel * h;
                    b.angle += b.omega * h;
                }
            }
            contacts.clear();
            find_contacts(bodies, colliders, contacts, search);
            prepare_contacts(contacts, bodies, start, {}, inv, solver_overlap_share(h));
            limit_allowances(contacts, bodies, solver_overlap_share(h), allowances);
            std::vector<FrictionAnchor> anchors;
            anchor_faces(contacts, bodies, start, held, anchors);
            for (int it = 0; it < iterations; ++it) {
                solve_contact_positions(contacts, bodies, anchors, inv, inv_h2, normal, friction, support,
                                        it % 2 == 1);
            }
            release_sliding_contacts(contacts, bodies, anchors, pre, inv, bounce, inv_h2, friction);
            keep_held_faces(contacts, bodies, anchors, held);
            for (size_t i = 0; i < n; ++i) {
                Body& b = bodies[i];
                if (b.is_static) continue;
                // Position corrections become velocity here: a body moved 1 mm in a substep of
                // 1/1920 s leaves with 1.92 m/s, so the pose must be final by now.
                b.vel = (b.pos - start[i].pos) * inv_h;
                b.omega = (b.angle - start[i].angle) * inv_h;
            }
            solve_contact_velocities(contacts, bodies, pre, inv, bounce, inv_h,
                                     static_cast<uint32_t>(iterations), friction);
        }
        // The solvers were handed the same arrays in every substep, so the sums are divided once,
        // after the last.
        for (size_t i = 0; i < n; ++i) {
            normal[i] = normal[i] / substeps;
            friction[i] = friction[i] / substeps;
        }
    }
};

}  // namespace kinora::testing
