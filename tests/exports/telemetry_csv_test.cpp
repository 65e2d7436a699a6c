/*
 * Checks the CSV that write_telemetry_csv builds from a scene and the sample histories in its
 * runtime. Histories are keyed by body id, while the scene sets the order of the rows, supplies
 * the labels and rules out static bodies, so both must use the same ids. Three tests compare the
 * whole text, one hands the file to Python's reader, and the last fills the history through
 * record_telemetry and searches for one run of cells.
 */
#include "exports/telemetry_csv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "support/scenes.h"

namespace kinora {
namespace {

// Eleven columns: a sample fills nine of them, and body_id and label come from the scene. The
// Python test expects 11 fields in a row, so a new column changes that number too.
const char* kHeader = "t_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J\n";

// The ids run 1, 2, 3 in the order of these calls, and the tests use those numbers as keys of
// body_samples. The comma in the cart's label comes out as a semicolon.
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
    // Time is written with four decimals and the other values with five: 1/60 becomes 0.0167 and
    // 12.345678 becomes 12.34568. A negative value that rounds to zero keeps its sign.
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
    // A line break in a label would start a row of its own: it becomes a blank; quotes make it a quoted
    // field.
    EXPECT_EQ(write_telemetry_csv(s, rt),
              std::string(kHeader) +
                  "0.0000,1,\"a;b c \"\"d\"\"\",NaN,inf,-inf,0.00000,0.00000,0.00000,0.00000,"
                  "0.00000\n");
}

// Python's csv module, a standard CSV reader, must see one row per sample with the label as written.
TEST(TelemetryCsv, LabelsWithQuotesReadBackWithAStandardReader) {
    if (std::system("/usr/bin/python3 -c 'import csv' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is missing";
    const std::string labels[] = {"5\" ball", "\"quoted\"", "say \"\"hi\"\"", "plain", "\"", "tail\""};
    Scene s = empty_scene();
    SceneRuntime rt = new_scene_runtime();
    for (const std::string& label : labels) {
        s.bodies.push_back(new_body(take_id(s), label, CircleShape{0.2}, {0, 0}));
        rt.body_samples[s.bodies.back().id].push({0, 1, 2, 0, 0, 0, 0, 0, 0});
        rt.body_samples[s.bodies.back().id].push({0.5, 1, 2, 0, 0, 0, 0, 0, 0});
    }
    const std::string csv_path = std::string(KINORA_BINARY_DIR) + "/quoted_labels.csv";
    // The temporary stream closes its file at the end of the statement, so Python later reads it
    // complete. Binary mode keeps the line ends as they were built.
    std::ofstream(csv_path, std::ios::binary) << write_telemetry_csv(s, rt);
    const std::string out_path = csv_path + ".labels";
    // With newline='' the csv module sees the line ends untouched. The script skips the header and
    // writes the field count, time and label of each row, so a label that split a row or a field
    // would change the count.
    const std::string script =
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
        "out = open(sys.argv[2], 'w')\n"
        "for r in rows[1:]: out.write(str(len(r)) + ' ' + r[0] + ' ' + r[2] + '\\n')\n";
    std::ofstream(csv_path + ".py") << script;
    ASSERT_EQ(
        std::system(("/usr/bin/python3 '" + csv_path + ".py' '" + csv_path + "' '" + out_path + "'").c_str()),
        0);
    std::ifstream in(out_path);
    std::string expected;
    for (const std::string& label : labels) expected += "11 0.0000 " + label + "\n11 0.5000 " + label + "\n";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

// The sample recorded for a box at rest holds the motion it reports, not the mm/s the solver left it.
TEST(TelemetryCsv, ABoxAtRestIsRecordedStill) {
    testing::RestingBox r;
    record_telemetry(r.runtime, r.scene);
    const std::string csv = write_telemetry_csv(r.scene, r.runtime);
    // The run is x = 0, y = 0.25, then vx, vy, speed and acceleration, all of them zero.
    EXPECT_NE(csv.find(",0.00000,0.25000,0.00000,0.00000,0.00000,0.00000,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("0.00600"), std::string::npos) << csv;
}

}  // namespace
}  // namespace kinora
