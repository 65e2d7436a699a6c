#include "exports/telemetry_csv.h"

#include <gtest/gtest.h>

#include <limits>

namespace kinora {
namespace {

const char* kHeader = "t_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J\n";

Scene two_bodies() {
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "Ground", BoxShape{20, 1}, {0, -0.5}));
    s.bodies.back().is_static = true;
    s.bodies.push_back(new_body(take_id(s), "Cart, red", BoxShape{1, 1}, {0, 1}));
    s.bodies.push_back(new_body(take_id(s), "Ball", CircleShape{0.2}, {1, 1}));
    return s;
}

TEST(TelemetryCsv, HeaderOnlyWithoutHistories) {
    const Scene s = two_bodies();
    EXPECT_EQ(write_telemetry_csv(s, new_scene_runtime()), kHeader);
    EXPECT_EQ(write_telemetry_csv(empty_scene(), new_scene_runtime()), kHeader);
}

TEST(TelemetryCsv, RowsGroupedByBodyInSceneOrder) {
    const Scene s = two_bodies();
    SceneRuntime rt = new_scene_runtime();
    // Histories of the ball first in the map: the rows still follow the scene order.
    rt.body_samples[3].push({0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    rt.body_samples[2].push({1.0 / 60, -0.000001, 2.5, 1.23456789, -9.81, 9.9, 0.5, 12.345678, -0.0});
    rt.body_samples[2].push({2.0, 1e6, 0, 0, 0, 0, 0, 0, 0});
    rt.body_samples[1].push({0, 0, 0, 0, 0, 0, 0, 0, 0});  // static: never written
    const std::string want =
        std::string(kHeader) +
        "0.0167,2,Cart; red,-0.00000,2.50000,1.23457,-9.81000,9.90000,0.50000,12.34568,-0.00000\n"
        "2.0000,2,Cart; red,1000000.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000\n"
        "0.0000,3,Ball,1.00000,1.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000\n";
    EXPECT_EQ(write_telemetry_csv(s, rt), want);
}

TEST(TelemetryCsv, NonFiniteValuesAndForgedRows) {
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "a,b\nc\r\"d\"", CircleShape{0.2}, {0, 0}));
    SceneRuntime rt = new_scene_runtime();
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    rt.body_samples[1].push({0, nan, inf, -inf, 0, 0, 0, 0, 0});
    // A line break in a label would start a row of its own: it becomes a blank; quotes stay.
    EXPECT_EQ(write_telemetry_csv(s, rt),
              std::string(kHeader) +
                  "0.0000,1,a;b c \"d\",NaN,inf,-inf,0.00000,0.00000,0.00000,0.00000,"
                  "0.00000\n");
}

}  // namespace
}  // namespace kinora
