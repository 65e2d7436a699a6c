#include <cstdio>

#include "model/geometry.h"
#include "model/scene.h"
#include "model/version.h"

// Until the command line lands: a small demo of the core.
int main() {
    const kinora::Scene scene = kinora::blank_scene();
    std::printf("%s %s\n", kinora::kAppDisplayName, kinora::kAppVersion);
    for (const kinora::Body& b : scene.bodies) {
        std::printf("%s: area %.2f m2, mass %.2f kg\n", b.label.c_str(), kinora::shape_area(b.shape), b.mass);
    }
    return 0;
}
