#include "exports/telemetry_csv.h"

#include "exports/text_format.h"

namespace kinora {

// Labels go into the row unquoted: "," would split the field and a line break would start a forged row.
static std::string csv_label(const std::string& label) {
    std::string out = label;
    for (char& c : out) {
        if (c == ',') {
            c = ';';
        } else if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return out;
}

std::string write_telemetry_csv(const Scene& scene, const SceneRuntime& runtime) {
    std::string out = "t_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J\n";
    for (const Body& b : scene.bodies) {
        if (b.is_static) continue;
        const auto it = runtime.body_samples.find(b.id);
        if (it == runtime.body_samples.end()) continue;
        const std::string label = csv_label(b.label);
        for (const TelemetrySample& s : it->second) {
            fmt::format_to(std::back_inserter(out),
                           "{:.4},{},{},{:.5},{:.5},{:.5},{:.5},{:.5},{:.5},{:.5},{:.5}\n", Num{s.t}, b.id,
                           Text{label}, Num{s.x}, Num{s.y}, Num{s.vx}, Num{s.vy}, Num{s.speed}, Num{s.accel},
                           Num{s.ek}, Num{s.ep});
        }
    }
    return out;
}

}  // namespace kinora
