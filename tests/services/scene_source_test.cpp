/*
 * Checks how a scene is obtained from a file path or a preset name, and how density, gravity and
 * substep overrides change it. The override tests build a small scene with known areas, apply one
 * override and compare masses or settings, so each expected mass is area times density.
 * Out-of-range numbers are mostly pulled to a bound, while densities that are not positive and
 * finite are refused with a message. The loading tests write real files under the build folder and
 * compare the error texts, which quote the user's input.
 */
#include "services/scene_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

#include "scene_file/scene_file.h"
#include "support/special_files.h"

namespace kinora {
namespace {

// A static ground and two dynamic boxes of areas 0.5 m² and 2 m², plus one tank.
Scene fixture() {
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "Ground", BoxShape{20, 1}, {0, -0.5}));
    s.bodies.back().is_static = true;
    // A mass that no density used here would give, so a later 7 proves that the static body was
    // skipped.
    s.bodies.back().mass = 7;
    s.bodies.push_back(new_body(take_id(s), "Box", BoxShape{1, 0.5}, {0, 1}));
    s.bodies.push_back(new_body(take_id(s), "Big box", BoxShape{1, 2}, {2, 1}));
    s.bodies.push_back(new_body(take_id(s), "Ball", CircleShape{0.5}, {4, 1}));
    s.bodies.back().is_static = false;
    FluidZone tank;
    tank.id = take_id(s);
    tank.density = 2.5;
    s.fluids.push_back(tank);
    return s;
}

// The label must match exactly here, unlike in the override texts. An unknown label gives -1,
// which no expected mass equals, so a misspelt label fails the comparison.
double mass_of(const Scene& s, const std::string& label) {
    for (const Body& b : s.bodies) {
        if (b.label == label) return b.mass;
    }
    return -1;
}

TEST(SceneOverrides, GravityAndSubsteps) {
    struct Case {
        double gravity;
        double want;
    };
    // A negative or NaN gravity becomes 0 rather than an error.
    for (const Case c :
         {Case{3, 3}, Case{-9.81, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{0, 0}}) {
        Scene s = fixture();
        ASSERT_TRUE(apply_scene_overrides(s, c.gravity, std::nullopt, {}, std::nullopt));
        EXPECT_EQ(s.settings.gravity, c.want);
        // -0.0 compares equal to 0.0, so the sign bit needs its own check.
        EXPECT_FALSE(std::signbit(s.settings.gravity));
    }
    struct Sub {
        uint32_t given;
        uint32_t want;
    };
    // Substeps are held to 1..256: 0 rises to 1, and 300 falls to 256.
    for (const Sub c : {Sub{0, 1}, Sub{1, 1}, Sub{32, 32}, Sub{256, 256}, Sub{300, 256}, Sub{1000, 256}}) {
        Scene s = fixture();
        ASSERT_TRUE(apply_scene_overrides(s, std::nullopt, c.given, {}, std::nullopt));
        EXPECT_EQ(s.settings.substeps, c.want);
    }
    // With no override given the scene must come back equal in every compared field. The fixture
    // takes its ids in a fixed order, so two fixtures compare equal.
    Scene untouched = fixture();
    ASSERT_TRUE(apply_scene_overrides(untouched, std::nullopt, std::nullopt, {}, std::nullopt));
    EXPECT_EQ(untouched, fixture());
}

TEST(SceneOverrides, DensityForAllDynamicBodies) {
    Scene s = fixture();
    // A bare number, with the spaces around it ignored, sets the default density and reweighs the
    // dynamic bodies: 0.5 m² × 3 = 1.5 and 2 m² × 3 = 6.
    ASSERT_TRUE(apply_density_overrides(s, {" 3 "}, std::nullopt));
    EXPECT_EQ(s.settings.default_density, 3.0);
    EXPECT_DOUBLE_EQ(mass_of(s, "Box"), 1.5);
    EXPECT_DOUBLE_EQ(mass_of(s, "Big box"), 6.0);
    EXPECT_EQ(mass_of(s, "Ground"), 7.0);

    struct Case {
        const char* text;
        double rho;
    };
    // The default density is held to 0.01..2000, and exponent notation is accepted. Only values
    // above 0 are clamped; zero and below are errors, as DensityErrors shows.
    for (const Case c : {Case{"0.001", 0.01}, Case{"5000", 2000}, Case{"1e3", 1000}}) {
        Scene t = fixture();
        ASSERT_TRUE(apply_density_overrides(t, {c.text}, std::nullopt));
        EXPECT_EQ(t.settings.default_density, c.rho) << c.text;
    }
}

TEST(SceneOverrides, MassIsCapped) {
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "Huge", BoxShape{10, 10}, {0, 0}));
    s.bodies.push_back(new_body(take_id(s), "Tiny", BoxShape{0.01, 0.01}, {0, 0}));
    // 100 m² × 2000 would be 200000, so the upper mass bound of 10000 applies.
    ASSERT_TRUE(apply_density_overrides(s, {"2000"}, std::nullopt));
    EXPECT_EQ(s.bodies[0].mass, 10000.0);
    // 0.0001 m² × 0.01 would be 0.000001, so the mass is raised to the lower bound of 0.01.
    ASSERT_TRUE(apply_density_overrides(s, {"0.01"}, std::nullopt));
    EXPECT_EQ(s.bodies[1].mass, 0.01);
}

TEST(SceneOverrides, LabelledDensity) {
    Scene s = fixture();
    // The label is trimmed, compared without regard to case and matched as a part of the body's
    // label, so BOX reaches both "Box" and "Big box": 0.5 × 4 = 2 and 2 × 4 = 8.
    ASSERT_TRUE(apply_density_overrides(s, {"  BOX =4"}, std::nullopt));
    EXPECT_DOUBLE_EQ(mass_of(s, "Box"), 2.0);
    EXPECT_DOUBLE_EQ(mass_of(s, "Big box"), 8.0);
    EXPECT_EQ(s.settings.default_density, 2.0);  // the labelled form leaves the default alone
    EXPECT_NE(mass_of(s, "Ball"), std::numbers::pi * 0.5 * 0.5 * 4);  // π r² ρ

    Scene all = fixture();
    // An empty label is part of every label, so this form reweighs all dynamic bodies. It differs
    // from a bare "1" in that the default density stays at 2.
    ASSERT_TRUE(apply_density_overrides(all, {"=1"}, std::nullopt));
    EXPECT_DOUBLE_EQ(mass_of(all, "Ball"), std::numbers::pi * 0.5 * 0.5);
    EXPECT_DOUBLE_EQ(mass_of(all, "Box"), 0.5);
    EXPECT_EQ(mass_of(all, "Ground"), 7.0);
    EXPECT_EQ(all.settings.default_density, 2.0);
}

TEST(SceneOverrides, DensityErrors) {
    struct Case {
        std::vector<std::string> texts;
        std::optional<double> fluid;
        const char* message;
    };
    // Messages quote the text as typed, so ' Ship ' keeps its spaces although matching trims them.
    // The text is split at the first '=': "a=b=2" leaves "b=2" as the value, which is no number.
    // "inf" and "nan" do parse and are refused by the range check instead. "ground=3" finds no
    // match because the ground is static.
    const Case cases[] = {
        {{"abc"}, std::nullopt, "Invalid density value 'abc'"},
        {{"0"}, std::nullopt, "Density must be > 0, got 0"},
        {{"-2.5"}, std::nullopt, "Density must be > 0, got -2.5"},
        {{"inf"}, std::nullopt, "Density must be > 0, got inf"},
        {{"nan"}, std::nullopt, "Density must be > 0, got NaN"},
        {{"ball=-1"}, std::nullopt, "Density must be > 0 in 'ball=-1'"},
        {{"a=b=2"}, std::nullopt, "Invalid density value in 'a=b=2'"},
        {{"box="}, std::nullopt, "Invalid density value in 'box='"},
        {{" Ship =3"}, std::nullopt, "No dynamic body label matches ' Ship '"},
        {{"ground=3"}, std::nullopt, "No dynamic body label matches 'ground'"},
        {{}, 0.0, "Fluid density must be > 0, got 0"},
        {{}, -1.0, "Fluid density must be > 0, got -1"},
        {{}, std::numeric_limits<double>::infinity(), "Fluid density must be > 0, got inf"},
        // The fluid density is checked first: no density text is looked at.
        {{"abc"}, -1.0, "Fluid density must be > 0, got -1"},
        // Texts before the failing one are applied; the caller drops the scene.
        {{"3", "zzz=1"}, std::nullopt, "No dynamic body label matches 'zzz'"},
    };
    for (const Case& c : cases) {
        // Each case needs its own scene, since a failing call may already have changed some
        // masses.
        Scene s = fixture();
        const Status st = apply_density_overrides(s, c.texts, c.fluid);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error(), c.message);
    }
}

TEST(SceneOverrides, FluidDensityIsClamped) {
    struct Case {
        double given;
        double want;
    };
    // Fluid density is held to 0.05..500, a range of its own apart from the one for bodies.
    for (const Case c : {Case{1000, 500}, Case{0.01, 0.05}, Case{3, 3}}) {
        Scene s = fixture();
        ASSERT_TRUE(apply_density_overrides(s, {}, c.given));
        EXPECT_EQ(s.fluids[0].density, c.want);
    }
    // A fluid density with no tank to apply it to is a success, whereas a label that matches no
    // body is an error.
    Scene no_tanks = empty_scene();
    EXPECT_TRUE(apply_density_overrides(no_tanks, {}, 3.0));
}

std::string temp_file(const std::string& name, const std::string& bytes) {
    const std::string dir = std::string(KINORA_BINARY_DIR) + "/test_cli_tmp/scene_source";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the path is handed back. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(SceneSource, FromFile) {
    Scene s = fixture();
    s.name = "From file";
    const std::string kinx = temp_file("ok.kinx", write_preset_file(s).value());
    const std::string bare = temp_file("ok.json", scene_to_pretty_json(s).value());
    // Both forms load through the same call: the preset file with its wrapper and the bare scene
    // JSON.
    for (const std::string& path : {kinx, bare}) {
        // A path wins over a preset text.
        Result<std::optional<Scene>> r = load_scene_source(path, std::string("atwood"));
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(r.value().has_value());
        EXPECT_EQ(r.value()->name, "From file");
        EXPECT_EQ(r.value()->bodies.size(), 4u);
    }
    // Naming neither source is no error: the result succeeds and holds an empty optional, so
    // callers must check both layers.
    Result<std::optional<Scene>> none = load_scene_source(std::nullopt, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none.value().has_value());
}

TEST(SceneSource, FromPresetText) {
    // Preset names are trimmed and compared without regard to case.
    for (const char* text : {"atwood", "  Atwood \t", "ATWOOD"}) {
        Result<std::optional<Scene>> r = load_scene_source(std::nullopt, std::string(text));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value()->name, "Atwood Machine") << text;
    }
    Result<std::optional<Scene>> bad = load_scene_source(std::nullopt, std::string(" atwod"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(
        bad.error(),
        "Unknown preset ' atwod'. Available slugs: inclined-pulley, inclined-friction, atwood, "
        "movable-pulley, "
        "springs, resonance, table-pulley, pendulums, cradle, seesaw, projectiles, archimedes, motor-cart, "
        "billiards, polygons, gears, belts, elevator, circuit-lab, blank");
}

TEST(SceneSource, FileErrors) {
    const std::string dir = std::string(KINORA_BINARY_DIR) + "/test_cli_tmp/scene_source";
    const std::string broken = temp_file("broken.kinx", "{ \"format\": ");
    const std::string latin1 = temp_file("latin1.kinx", "{\"name\": \"caf\xE9\"}");
    struct Case {
        std::string path;
        std::string prefix;
    };
    // The NUL case starts with the path of a file that exists: a C string would end at the NUL and
    // open that file, so the path has to be refused first. The byte \xFF is no valid UTF-8 and
    // appears in the message as the replacement character EF BF BD.
    const Case cases[] = {
        {dir + "/missing.kinx",
         "Failed reading preset '" + dir + "/missing.kinx': No such file or directory"},
        {dir, "Failed reading preset '" + dir + "': Is a directory"},
        {latin1, "Failed reading preset '" + latin1 + "': stream did not contain valid UTF-8"},
        {broken, "Invalid preset '" + broken + "': Invalid preset file: "},
        {dir + "/bad\xFF.kinx", "Failed reading preset '" + dir + "/bad\xEF\xBF\xBD.kinx': No such file"},
        {latin1 + '\0' + "x", "Failed reading preset '" + latin1 + '\0' + "x': the path contains a NUL byte"},
    };
    for (const Case& c : cases) {
        // A valid preset name is passed along to show that a failing path does not fall back to
        // it.
        Result<std::optional<Scene>> r = load_scene_source(c.path, std::string("atwood"));
        ASSERT_FALSE(r) << c.path;
        // Only the start of the message is compared, which leaves the JSON parser's own details
        // free to vary.
        EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
    }
}

// A person names a FIFO on purpose and waits for it; what never ends stops at the limit, at once for the
// devices that are endless by nature, and for a FIFO kept full once 256 MiB have come through it. That
// takes a few seconds in the sanitizer tree and over 15 on a machine with every core busy: its bound only
// tells a read that stops from one that never would.
TEST(SceneSource, SpecialPathsAnswerAtOnce) {
    test::SpecialFiles files("cli");
    ASSERT_TRUE(files.made());
    // No limit is passed in these calls, so this pins the one load_scene_source applies by itself.
    const std::string limit = "the file is larger than the limit of 256 MiB";
    const struct {
        std::string path;
        std::string reason;
        double seconds;
    } cases[] = {
        {"/dev/zero", limit, 5},
        {"/dev/urandom", limit, 5},
        {files.fifo, limit, 120},
        {files.folder, "Is a directory", 5},
        {files.socket, "No such device or address", 5},
    };
    for (const auto& c : cases) {
        // Only the FIFO case reads what this writer sends; it is renewed for each case and ends
        // with the loop body.
        test::EndlessFifoWriter writer(files.fifo);
        Result<std::optional<Scene>> r = Error{};
        const auto took = test::time_of([&] { r = load_scene_source(c.path, std::nullopt); });
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error(), "Failed reading preset '" + c.path + "': " + c.reason);
        EXPECT_LT(took.count(), c.seconds) << c.path;
    }
}

}  // namespace
}  // namespace kinora
