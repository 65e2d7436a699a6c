#include "exports/telemetry_csv.h"

#include "exports/text_format.h"

namespace kinora {

// "," would split the field and a line break would start a forged row; a double quote would open a quoted
// field for every CSV reader, so a label holding one is quoted as RFC 4180 does (inner quotes doubled).
static std::string csv_label(const std::string& label) {
    std::string out;
    out.reserve(label.size());
    bool quoted = false;
    for (const char c : label) {
        if (c == ',') {
            out += ';';
        } else if (c == '\n' || c == '\r') {
            out += ' ';
        } else if (c == '"') {
            out += "\"\"";
            quoted = true;
        } else {
            out += c;
        }
    }
    return quoted ? "\"" + out + "\"" : out;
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
