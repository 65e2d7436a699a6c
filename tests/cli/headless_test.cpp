// Headless runs through the built executable: report, CSV, SVG and scene files, and their errors.
#include "cli/headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "circuit/solver.h"
#include "exe_runner.h"
#include "scene_file/scene_file.h"

namespace kinora {
namespace {

using test::file_exists;
using test::fresh_dir;
using test::read_file;
using test::run_exe;

const std::string kHeader = "t_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J\n";

// A 2 kg ball coasting at (1, 0.5) m/s in a weightless world: x = t, y = 1 + t/2, Ek = 1.25 J.
Scene coasting_ball() {
    Scene s = empty_scene();
    s.name = "One Ball";
    s.settings.gravity = 0.0;
    Body ball = new_body(take_id(s), "Ball", CircleShape{0.25}, {0, 1});
    ball.is_static = false;
    ball.mass = 2.0;
    ball.vel = {1.0, 0.5};
    s.bodies.push_back(ball);
    return s;
}

std::string write_scene(const std::string& dir, const Scene& s, const std::string& name = "ball.kinx") {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << write_preset_file(s).value();
    return path;
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool well_formed(const std::string& path) {
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

TEST(HeadlessRun, CoastingBallReportAndCsv) {
    const std::string dir = fresh_dir("coasting");
    write_scene(dir, coasting_ball());
    const auto r = run_exe({"run", "ball.kinx", "-t", "0.3", "--fps", "10", "--csv", "out.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(
        r.out,
        "=== Kinora Physics Report: One Ball (t = 0.300 s) ===\n"
        "World: g = 0.000 m/s², air_drag = 0.000 1/s, substeps = 32\n"
        "Energy: Ek = 1.250 J | Ep_grav = 0.000 J | Ep_spring = 0.000 J | E_tot = 1.250 J (ΔE = +0.000 J)\n"
        "\n"
        "Dynamic Bodies:\n"
        "  Label              Mass(kg)  ρ(kg/m²)        Pos (x,y) m    Vel (vx,vy) m/s   |a| m/s²      |N| N "
        "     |T| N\n"
        "  Ball                   2.00     10.19 (  0.300,   1.150) (  1.000,   0.500)      0.000       0.00 "
        "      0.00\n"
        "Exported CSV telemetry -> out.csv\n");
    EXPECT_EQ(read_file(dir + "/out.csv"),
              kHeader +
                  "0.1000,1,Ball,0.10000,1.05000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n"
                  "0.2000,1,Ball,0.20000,1.10000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n"
                  "0.3000,1,Ball,0.30000,1.15000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n");
}

// Standard output as the CSV target (as /dev/stdout names it): the rows go down the pipe.
TEST(HeadlessRun, CsvIntoStandardOutput) {
    const std::string dir = fresh_dir("csv_stdout");
    write_scene(dir, coasting_ball());
    const auto r =
        run_exe({"run", "ball.kinx", "-t", "0.2", "--fps", "10", "-q", "--csv", "/proc/self/fd/1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHeader +
                         "0.1000,1,Ball,0.10000,1.05000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n"
                         "0.2000,1,Ball,0.20000,1.10000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n");
}

// `--csv /dev/stdout > log.txt`: the CSV follows the report in the redirected file; replacing that file
// would lose the report printed before it.
TEST(HeadlessRun, CsvIntoStandardOutputRedirectedToAFile) {
    const std::string dir = fresh_dir("csv_stdout_file");
    write_scene(dir, coasting_ball());
    const std::string command =
        "cd '" + dir + "' && '" KINORA_EXE "' run ball.kinx -t 0.2 --fps 10 --csv /dev/stdout > log.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string log = read_file(dir + "/log.txt");
    const std::string rows =
        kHeader +
        "0.1000,1,Ball,0.10000,1.05000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n"
        "0.2000,1,Ball,0.20000,1.10000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n";
    EXPECT_EQ(log.rfind("=== Kinora Physics Report: One Ball (t = 0.200 s) ===\n", 0), 0u) << log;
    EXPECT_NE(log.find(rows), std::string::npos) << log;
}

// A person may hand the scene over a pipe or a FIFO: one whose first bytes come within the short wait is
// read whole.
TEST(HeadlessRun, ReadsTheSceneFromStandardInputOrAFifo) {
    const std::string dir = fresh_dir("scene_pipe");
    write_scene(dir, coasting_ball());
    const std::string rows =
        kHeader +
        "0.1000,1,Ball,0.10000,1.05000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n"
        "0.2000,1,Ball,0.20000,1.10000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n";
    const std::string run = "'" KINORA_EXE "' run -t 0.2 --fps 10 -q ";
    const std::string piped = "cd '" + dir + "' && cat ball.kinx | " + run + "/dev/stdin --csv piped.csv";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/piped.csv"), rows);
    // The writer is started first, so that a busy machine cannot keep it past the reader's short wait.
    const std::string fifo =
        "cd '" + dir + "' && rm -f in.kinx && mkfifo in.kinx && { (cat ball.kinx > in.kinx) & " +
        run + "in.kinx --csv fifo.csv; }";
    ASSERT_EQ(std::system(fifo.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/fifo.csv"), rows);
    // `run <(cat ball.kinx)`: a pipe that has a writer.
    const std::string substituted =
        "cd '" + dir + "' && bash -c \"" + run + "<(cat ball.kinx) --csv sub.csv\"";
    ASSERT_EQ(std::system(substituted.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/sub.csv"), rows);
}

// How many rows a run of a given duration and frame rate writes, and the time its report shows. One test
// per case, each in its own folder, so that they run side by side.
struct RowCase {
    const char* time;
    const char* fps;
    std::size_t rows;
    const char* report_time;
};

// The case's CTest name: "t0.5_fps5000".
void PrintTo(const RowCase& c, std::ostream* out) { *out << "t" << c.time << "_fps" << c.fps; }

class RowCounts : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowCounts, ForDurationAndFrameRate) {
    const RowCase& c = GetParam();
    const std::string dir = fresh_dir(std::string("rows_") + c.time + "_" + c.fps);
    write_scene(dir, coasting_ball());
    const auto r = run_exe({"run", "ball.kinx", "-t", c.time, "--fps", c.fps, "--csv", "rows.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(read_file(dir + "/rows.csv")), c.rows + 1) << c.time << " s at " << c.fps;
    EXPECT_NE(r.out.find(std::string("(t = ") + c.report_time + " s)"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(HeadlessRun, RowCounts,
                         ::testing::Values(RowCase{"0", "60", 1, "0.000"}, RowCase{"2", "60", 120, "2.000"},
                                           RowCase{"0.004", "60", 1, "0.000"},
                                           RowCase{"0.01", "60", 1, "0.017"}, RowCase{"1", "5", 10, "1.000"},
                                           RowCase{"0.5", "5000", 500, "0.500"},
                                           RowCase{"20", "60", 900, "20.000"},
                                           RowCase{"nan", "60", 1, "0.000"}, RowCase{"1", "0", 10, "1.000"}));

TEST(HeadlessRun, ZeroFramesStillRecordOneSampleAtTimeZero) {
    const std::string dir = fresh_dir("rows_zero");
    write_scene(dir, coasting_ball());
    run_exe({"run", "ball.kinx", "--time=-1", "--csv", "zero.csv", "-q"}, dir);
    EXPECT_EQ(read_file(dir + "/zero.csv"),
              kHeader + "0.0000,1,Ball,0.00000,1.00000,1.00000,0.50000,1.11803,0.00000,1.25000,0.00000\n");
}

TEST(HeadlessRun, QuietWritesFilesAndPrintsNothing) {
    const std::string dir = fresh_dir("quiet");
    write_scene(dir, coasting_ball());
    const auto r = run_exe(
        {"run", "ball.kinx", "-q", "--csv", "a.csv", "--svg", "a.svg", "--save-scene", "a.json"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(well_formed(dir + "/a.svg"));
    // ".json" is the bare scene, anything else the envelope; both read back.
    const std::string bare = read_file(dir + "/a.json");
    EXPECT_EQ(bare.find("kinora-physics-preset"), std::string::npos);
    ASSERT_TRUE(read_preset_file(bare));
    EXPECT_NEAR(read_preset_file(bare).value().bodies.at(0).pos.x, 2.0, 1e-9);
}

TEST(HeadlessRun, ResultLinesShareTheArrowColumn) {
    const std::string dir = fresh_dir("lines");
    write_scene(dir, coasting_ball());
    const auto r = run_exe(
        {"ball.kinx", "--export-csv", "c.csv", "--export-svg", "s.svg", "--save-scene", "f.kinx", "-t", "0"},
        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tail =
        "Exported CSV telemetry -> c.csv\n"
        "Exported SVG diagram   -> s.svg\n"
        "Saved preset           -> f.kinx\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(read_file(dir + "/f.kinx").rfind("{\n  \"format\": \"kinora-physics-preset\"", 0), 0u);
}

TEST(HeadlessRun, ExportSvgPrintsOneLine) {
    const std::string dir = fresh_dir("export_svg");
    const auto r = run_exe({"export-svg", "-p", "archimedes", "-o", "fbd.svg"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Exported SVG diagram -> fbd.svg\n");
    EXPECT_TRUE(well_formed(dir + "/fbd.svg"));
    EXPECT_NE(read_file(dir + "/fbd.svg").find("t = 0.00 s"), std::string::npos);
}

TEST(HeadlessRun, ExportSvgGoldenForOneBall) {
    const std::string dir = fresh_dir("golden_svg");
    Scene s = coasting_ball();
    // Fit: x −0.25..0.25, y −0.6..1.2 → centre (0, 0.3); the margins give more than 110 px/m, so 110.
    s.bodies[0].pos = {0, 0.95};
    s.bodies[0].color = {200, 80, 40};
    write_scene(dir, s);
    const auto r = run_exe({"export-svg", "ball.kinx", "-o", "g.svg"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1100 700\" width=\"1100\" height=\"700\" "
        "font-family=\"Inter, system-ui, sans-serif\">\n"
        "  <defs>\n"
        "    <pattern id=\"hatch\" width=\"10\" height=\"10\" patternTransform=\"rotate(45 0 0)\" "
        "patternUnits=\"userSpaceOnUse\">\n"
        "      <line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"10\" stroke=\"#64748B\" stroke-width=\"1.2\" "
        "stroke-opacity=\"0.45\"/>\n"
        "    </pattern>\n"
        "  </defs>\n"
        "  <rect width=\"100%\" height=\"100%\" fill=\"#F8FAFC\"/>\n"
        "  <g stroke=\"#E2E8F0\" stroke-width=\"1\">\n";
    for (const char* x :
         {"0.0", "110.0", "220.0", "330.0", "440.0", "550.0", "660.0", "770.0", "880.0", "990.0", "1100.0"}) {
        want += std::string("    <line x1=\"") + x + "\" y1=\"0\" x2=\"" + x + "\" y2=\"700\"/>\n";
    }
    for (const char* y : {"713.0", "603.0", "493.0", "383.0", "273.0", "163.0", "53.0", "-57.0"}) {
        want += std::string("    <line x1=\"0\" y1=\"") + y + "\" x2=\"1100\" y2=\"" + y + "\"/>\n";
    }
    want +=
        "  </g>\n"
        "  <circle cx=\"550.0\" cy=\"278.5\" r=\"27.5\" fill=\"rgb(200,80,40)\" fill-opacity=\"0.88\" "
        "stroke=\"#0F172A\" stroke-width=\"2\"/>\n"
        "  <text x=\"550.0\" y=\"278.5\" text-anchor=\"middle\" dominant-baseline=\"central\" "
        "fill=\"#FFFFFF\" "
        "font-size=\"11\" font-weight=\"600\">Ball</text>\n"
        "  <rect x=\"16\" y=\"16\" width=\"320\" height=\"48\" rx=\"8\" fill=\"#FFFFFF\" "
        "fill-opacity=\"0.92\" "
        "stroke=\"#CBD5E1\"/>\n"
        "  <text x=\"28\" y=\"36\" fill=\"#0F172A\" font-size=\"14\" font-weight=\"700\">One Ball</text>\n"
        "  <text x=\"28\" y=\"54\" fill=\"#64748B\" font-size=\"11\">Kinora Physics · t = 0.00 s · g = 0.00 "
        "m/s²</text>\n"
        "</svg>\n";
    EXPECT_EQ(read_file(dir + "/g.svg"), want);
}

TEST(HeadlessRun, LabelsThatBreakCsvAndXml) {
    const std::string dir = fresh_dir("labels");
    Scene s = coasting_ball();
    s.name = "<Tom & \"Jerry\">'s\x01";
    s.bodies[0].label = "a,b\nforged,row\r<&>\"'\x02";
    write_scene(dir, s);
    const auto r = run_exe({"run", "ball.kinx", "-t", "0", "-q", "--csv", "l.csv", "--svg", "l.svg"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(well_formed(dir + "/l.svg"));
    const std::string csv = read_file(dir + "/l.csv");
    EXPECT_EQ(lines(csv), 2u);
    EXPECT_NE(csv.find(",1,\"a;b forged;row <&>\"\"'\x02\","), std::string::npos);
}

TEST(HeadlessRun, SourceAndOverrideErrors) {
    const std::string dir = fresh_dir("errors");
    write_scene(dir, coasting_ball());
    std::ofstream(dir + "/broken.kinx") << "{ not json";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string slugs =
        "inclined-pulley, inclined-friction, atwood, movable-pulley, springs, resonance, table-pulley, "
        "pendulums, "
        "cradle, seesaw, projectiles, archimedes, motor-cart, billiards, polygons, gears, belts, elevator, "
        "circuit-lab, blank";
    const Case cases[] = {
        {{"run", "-p", "atwod", "--csv", "x.csv"},
         "error: Unknown preset 'atwod'. Available slugs: " + slugs + "\n"},
        {{"--headless", "-p", " Nope "}, "error: Unknown preset ' Nope '. Available slugs: " + slugs + "\n"},
        {{"run", "missing.kinx", "-p", "atwood"},
         "error: Failed reading preset 'missing.kinx': No such file or directory\n"},
        {{"--theme", "green", "ball.kinx"},
         "error: Unknown theme 'green'. Expected: liquid-ochre, dark, light, or blueprint\n"},
        {{"run", "ball.kinx", "--density", "abc", "--csv", "x.csv"}, "error: Invalid density value 'abc'\n"},
        {{"run", "ball.kinx", "--density", "0"}, "error: Density must be > 0, got 0\n"},
        {{"run", "ball.kinx", "--density", "ship=2"}, "error: No dynamic body label matches 'ship'\n"},
        {{"run", "ball.kinx", "--fluid-density=-1"}, "error: Fluid density must be > 0, got -1\n"},
        {{"export-svg", "ball.kinx", "--density", "a=b=2", "-o", "x.svg"},
         "error: Invalid density value in 'a=b=2'\n"},
    };
    for (const Case& c : cases) {
        const auto r = run_exe(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    const auto broken = run_exe({"run", "broken.kinx"}, dir);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.rfind("error: Invalid preset 'broken.kinx': ", 0), 0u) << broken.err;
    EXPECT_FALSE(file_exists(dir + "/x.csv"));
    EXPECT_FALSE(file_exists(dir + "/x.svg"));
}

TEST(HeadlessRun, SchematicTooLargeToSolveStopsTheRun) {
    const std::string dir = fresh_dir("big-circuit");
    Scene s = coasting_ball();
    CircuitModule box;
    box.id = take_id(s);
    box.label = "Mesh";
    // One hub wired straight to thousands of points: eliminating the hub would join every pair of them.
    add_component(box.schematic, Battery{9, 0.5, 10, 1.0}, 0, 1, 1);
    for (int32_t k = 1; k <= 6000; ++k) box.schematic.wires.push_back({box.schematic.next_id++, 0, 0, k, 7});
    s.circuits.push_back(std::move(box));
    write_scene(dir, s, "mesh.kinx");
    const auto r = run_exe({"run", "mesh.kinx", "--csv", "x.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "error: circuit box 'Mesh' is too large to solve: its 6002 nodes would need more than "
              "16777216 matrix entries or 16777216 elimination steps\n");
    EXPECT_FALSE(file_exists(dir + "/x.csv"));
}

// One dynamic body in a scene with gravity, as a file may hold it.
Scene one_body(BodyShape shape, const char* label) {
    Scene s = empty_scene();
    Body b = new_body(take_id(s), label, std::move(shape), {0, 2});
    b.is_static = false;
    b.mass = 1.0;
    s.bodies.push_back(b);
    return s;
}

// A 1 kg box hanging from a world point by a cable, with one of the cable's numbers near the largest double.
Scene hanging_box(Vec2 top, double length) {
    Scene s = one_body(BoxShape{0.4, 0.4}, "Load");
    Cable c;
    c.id = take_id(s);
    c.label = "Rope";
    c.a = WorldAnchor{top};
    c.b = BodyAnchor{s.bodies[0].id, {0, 0.2}};
    c.length = length;
    s.cables.push_back(c);
    return s;
}

// Forms that load, whose energies overflow while every position and speed stays finite: each way in stops
// with the divergence, prints no report and writes no file.
TEST(HeadlessRun, EnergiesThatAreNoLongerFiniteStopTheRun) {
    const std::string dir = fresh_dir("energies");
    write_scene(dir, one_body(CircleShape{-1e308}, "Ball"), "circle.kinx");
    write_scene(dir, one_body(WheelShape{-1e308, 1.0}, "Tyre"), "wheel.kinx");
    write_scene(dir, hanging_box({0, 1e308}, 2.8), "up.kinx");
    write_scene(dir, hanging_box({0, -1e308}, 2.8), "down.kinx");
    write_scene(dir, hanging_box({0, 5}, -1e308), "length.kinx");
    const auto diverged = [](const char* label, const char* t) {
        return std::string("error: the simulation diverged: the energy of body '") + label +
               "' is no longer finite at t = " + t + " s\n";
    };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"run", "circle.kinx", "--csv", "x.csv"}, diverged("Ball", "0.000")},
        {{"export-svg", "circle.kinx", "-o", "x.svg"}, diverged("Ball", "0.000")},
        {{"--headless", "wheel.kinx", "--save-scene", "x.kinx"}, diverged("Tyre", "0.000")},
        {{"run", "up.kinx", "--csv", "x.csv"}, diverged("Load", "0.017")},
        {{"export-svg", "down.kinx", "-t", "1", "-o", "x.svg"}, diverged("Load", "0.017")},
        {{"run", "length.kinx", "--svg", "x.svg"}, diverged("Load", "0.017")},
    };
    for (const Case& c : cases) {
        const auto r = run_exe(c.args, dir);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    for (const char* written : {"x.csv", "x.svg", "x.kinx"}) EXPECT_FALSE(file_exists(dir + "/" + written));
}

// n loose circles all at one spot.
Scene circles_at_one_spot(int n) {
    Scene s = empty_scene();
    for (int k = 0; k < n; ++k) {
        Body b = new_body(take_id(s), "C", CircleShape{0.05}, {0, 0});
        b.is_static = false;
        b.mass = 1.0;
        s.bodies.push_back(b);
    }
    return s;
}

TEST(HeadlessRun, CrowdTooDenseForTheContactsStopsTheRun) {
    const std::string dir = fresh_dir("crowd");
    // 1500 bodies at one spot: 1,124,250 touching pairs, before the first frame.
    write_scene(dir, circles_at_one_spot(1500), "spot.kinx");
    const auto r = run_exe({"run", "spot.kinx", "--csv", "x.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "error: too many contacts at t = 0.000 s: one detection pass met more than 1000000 "
              "contacts or pairs of nearby bodies; spread the bodies out or use fewer\n");
    EXPECT_FALSE(file_exists(dir + "/x.csv"));
}

TEST(HeadlessRun, UnwritableOutputsStopTheRun) {
    const std::string dir = fresh_dir("unwritable");
    write_scene(dir, coasting_ball());
    // A CSV in a missing folder: the report is printed, nothing later is written.
    const auto r = run_exe(
        {"run", "ball.kinx", "--csv", "nodir/out.csv", "--svg", "s.svg", "--save-scene", "f.kinx"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: Failed writing CSV 'nodir/out.csv': No such file or directory\n");
    EXPECT_EQ(r.out.rfind("=== Kinora Physics Report: One Ball (t = 2.000 s) ===\n", 0), 0u);
    EXPECT_FALSE(file_exists(dir + "/s.svg"));
    EXPECT_FALSE(file_exists(dir + "/f.kinx"));

    // A target that cannot be replaced stays as it was, and no temporary file is left behind.
    std::filesystem::create_directory(dir + "/taken.svg");
    std::ofstream(dir + "/old.csv") << "old content\n";
    const auto svg = run_exe({"run", "ball.kinx", "-q", "--csv", "old.csv", "--svg", "taken.svg"}, dir);
    EXPECT_EQ(svg.status, 1);
    EXPECT_EQ(svg.err.rfind("error: Failed writing SVG 'taken.svg': ", 0), 0u) << svg.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken.svg"));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/taken.svg"));
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3u);  // ball.kinx, old.csv (rewritten by this run) and taken.svg
    const auto save = run_exe({"run", "ball.kinx", "-q", "--save-scene", "nodir/f.json"}, dir);
    EXPECT_EQ(save.err, "error: Failed writing preset 'nodir/f.json': No such file or directory\n");
}

// A state or an energy that overflows ends the run with an error naming the first such body and the time;
// nothing is written, and older outputs stay as they were.
TEST(HeadlessRun, DivergingStateIsAnError) {
    const std::string dir = fresh_dir("diverging");
    // Coasting at 1e308 m/s: ½ m v² overflows long before x passes the largest double, so the run ends
    // before its first frame.
    Scene fast = coasting_ball();
    fast.bodies[0].label = "Rocket";
    fast.bodies[0].vel = {1e308, 0};
    fast.bodies.insert(fast.bodies.begin(), new_body(take_id(fast), "Still", CircleShape{0.1}, {-5, 0}));
    fast.bodies.front().is_static = false;
    fast.bodies.front().mass = 1.0;
    write_scene(dir, fast, "fast.kinx");
    // A spring stiffer than anything a double can follow, stretched by a metre.
    Scene stiff = coasting_ball();
    stiff.bodies[0].vel = {0, 0};
    Spring spring;
    spring.id = take_id(stiff);
    spring.a = WorldAnchor{{-2, 1}};
    spring.b = BodyAnchor{stiff.bodies[0].id, {0, 0}};
    spring.k = 1e308;
    spring.rest_length = 1.0;
    stiff.springs.push_back(spring);
    write_scene(dir, stiff, "stiff.kinx");

    std::ofstream(dir + "/old.csv") << "older run\n";
    const auto r = run_exe({"run", "fast.kinx", "-t", "3", "--csv", "old.csv", "--svg", "new.svg"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "error: the simulation diverged: the energy of body 'Rocket' is no longer finite at t = 0.000 s\n");
    EXPECT_EQ(read_file(dir + "/old.csv"), "older run\n");
    EXPECT_FALSE(file_exists(dir + "/new.svg"));

    const auto s = run_exe({"run", "stiff.kinx", "-t", "2", "-q"}, dir);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err.rfind(
                  "error: the simulation diverged: the state of body 'Ball' is no longer finite at t = ", 0),
              0u)
        << s.err;
}

// Labels, names and paths can carry escape sequences: on the terminal every control character but the
// line feed is U+FFFD, one character wide like the one it replaces, so the table keeps its columns.
TEST(HeadlessRun, ControlCharactersNeverReachTheTerminal) {
    const std::string dir = fresh_dir("controls");
    Scene s = coasting_ball();
    s.name = "Clear\x1b[2J\x1b]0;owned\x07";
    s.bodies[0].label = "B\ta\rl\x7fl\xC2\x9B";
    write_scene(dir, s);
    const std::string fffd = "\xEF\xBF\xBD";
    const auto r = run_exe({"run", "ball.kinx", "-t", "0", "--csv", "a\x1b[31m.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("=== Kinora Physics Report: Clear" + fffd + "[2J" + fffd + "]0;owned" + fffd +
                              " (t = 0.000 s) ===\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(
        r.out.find("\n  B" + fffd + "a" + fffd + "l" + fffd + "l" + fffd + std::string(15, ' ') + "2.00 "),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Exported CSV telemetry -> a" + fffd + "[31m.csv\n"), std::string::npos);
    // The file itself holds the label as it is.
    EXPECT_NE(read_file(dir + "/a\x1b[31m.csv").find(",B\ta l\x7fl\xC2\x9B,"), std::string::npos);

    const auto missing = run_exe({"run", "no\x1b[1Aone.kinx"}, dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "error: Failed reading preset 'no" + fffd + "[1Aone.kinx': No such file or directory\n");
}

// A scene file is read up to a limit: a huge file ends with a message naming it.
TEST(HeadlessRun, SceneFilesLargerThanTheLimitAreRefused) {
    const std::string dir = fresh_dir("huge");
    const std::string huge = dir + "/huge.kinx";
    std::ofstream(huge).close();
    std::filesystem::resize_file(std::filesystem::path(huge), (std::uintmax_t{256} << 20) + 1);
    // An endless device such as /dev/zero stops at the limit too, counted while reading (see the reader's
    // tests).
    // Every front end that opens a file from the command line, the classic window's too (before any window
    // opens: its Open uses the same cap), has the same cap.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", "huge.kinx"},
          std::vector<std::string>{"--classic-gui", "huge.kinx"}, std::vector<std::string>{"huge.kinx"}}) {
        const auto r = run_exe(args, dir);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "error: Failed reading preset 'huge.kinx': the file is larger than the limit of 256 MiB\n");
    }
    std::filesystem::remove(huge);
}

TEST(HeadlessRun, SceneWriterErrorIsPassedUp) {
    const std::string dir = fresh_dir("serialize");
    // The command line refuses an infinite gravity; a caller of the run itself can still pass one. With no
    // dynamic body the energies stay finite and the run reaches the writer.
    Scene still = coasting_ball();
    still.bodies[0].is_static = true;
    write_scene(dir, still);
    HeadlessRunOptions o;
    o.scene = dir + "/ball.kinx";
    o.gravity = INFINITY;
    o.duration = 0.0;
    o.save_scene = dir + "/s.kinx";
    o.quiet = true;
    const Status st = run_headless(o);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Serialize error: ", 0), 0u) << st.error();
    EXPECT_FALSE(file_exists(dir + "/s.kinx"));
}

TEST(HeadlessRun, DispatchOfTopLevelOptions) {
    const std::string dir = fresh_dir("dispatch");
    write_scene(dir, coasting_ball());
    // Top-level fps, time and outputs are ignored by `run`; top-level gravity applies.
    const auto r = run_exe(
        {"--fps", "30", "--time", "4", "--export-csv", "top.csv", "--gravity", "3", "run", "ball.kinx"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(t = 2.000 s)"), std::string::npos);
    EXPECT_NE(r.out.find("World: g = 3.000 m/s²"), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/top.csv"));
    // --export-svg alone renders t = 0; --headless alone runs 2 s.
    EXPECT_NE(run_exe({"ball.kinx", "--export-svg", "a.svg"}, dir).out.find("(t = 0.000 s)"),
              std::string::npos);
    EXPECT_NE(run_exe({"ball.kinx", "--headless"}, dir).out.find("(t = 2.000 s)"), std::string::npos);
    EXPECT_NE(run_exe({"ball.kinx", "--substeps", "0", "-t", "0"}, dir).out.find("substeps = 1\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kinora
