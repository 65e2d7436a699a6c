#pragma once

namespace kinora {

// Display settings of a view; the front ends that own it add their own flags.
struct ViewOptions {
    double vector_scale = 3.2;  // px per newton of drawn force arrows
};

// The zoom of a canvas, for tolerances given in screen pixels; the front ends keep their own cameras.
struct ViewScale {
    double scale = 68.0;  // px per metre
};

}  // namespace kinora
