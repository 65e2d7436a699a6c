#pragma once

namespace kinora {

// Display settings of a view; the front ends that own it add their own flags.
struct ViewOptions {
    double vector_scale = 3.2;  // px per newton of drawn force arrows
};

// View of a canvas; the front ends that own it add the centre and the transforms.
struct Camera {
    double scale = 68.0;  // px per metre
};

}  // namespace kinora
