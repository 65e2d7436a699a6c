#pragma once

#include <cstdint>
#include <vector>

#include "physics/detail/contacts.h"

namespace kinora {

// The faces of a substep's contacts in colours: within a colour no two faces share a moving body (static
// bodies are only read), so a colour's faces may be solved in any order, two side by side or on several
// threads, and give the same bits. Colours are given greedily in face order, the lowest free one,
// so they hang on the faces alone and not on the threads. A face whose bodies have used up every colour goes
// into the last group, `shared`, whose faces are solved one after another in face order.
struct FaceColours {
    static constexpr uint32_t kColours = 64;  // colours of independent faces; `shared` comes after them
    std::vector<uint32_t> face_of;            // colour by colour, each's two-point faces first, in face order
    std::vector<uint32_t> colour_begin;       // per colour: its first entry; one more at the end
    bool shared = false;                      // the last colour is the group of faces that share bodies
    // Per body: the colours its faces took so far (colour_faces' working list).
    std::vector<uint64_t> used;
    std::vector<uint32_t> colour_of, fill;

    uint32_t colours() const {
        return colour_begin.empty() ? 0 : static_cast<uint32_t>(colour_begin.size() - 1);
    }
    // Whether colour c's faces are independent of each other.
    bool independent(uint32_t c) const { return !(shared && c + 1 == colours()); }
};

// Colours the solve's faces; empty colours are left out.
void colour_faces(const ContactSolve& solve, FaceColours& out);

}  // namespace kinora
