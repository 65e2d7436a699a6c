/*
 * Checks the way from a scene to file text and back, in the enveloped .kinx form and the bare JSON
 * form. Rejected input is compared by its exact message, while golden files and presets go from
 * text to Scene to text and are compared both as scenes and as bytes. Tests that spoil a scene
 * take a new one from every_record_scene, so no change leaks into the next case. The last test
 * passes loaded scenes on to the physics engine, since a file that loads must also run.
 */
#include "scene_file/scene_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "model/version.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "sample_scene.h"
#include "scene_file/atomic_write.h"

namespace kinora {
namespace {

// A committed file as this version writes it: the envelope's app_version is this program's own, so a
// release bump does not touch the golden files.
std::string golden(const char* name) {
    // The ASSERT macros need a function returning void, so a failed read is recorded with EXPECT
    // and an empty string is returned, which the caller's own checks then reject.
    auto r = read_file_bytes(std::string(KINORA_SOURCE_DIR) + "/tests/scene_file/golden/" + name);
    EXPECT_TRUE(r.ok()) << name;
    if (!r.ok()) return std::string();
    std::string text = *r;
    const std::string key = "\"app_version\": \"";
    const std::size_t at = text.find(key);
    // The key is matched with exactly one space after the colon, as the writer lays it out. Text
    // without the key, such as the bare form, passes through unchanged.
    if (at != std::string::npos) {
        const std::size_t start = at + key.size();
        // The length runs from the first character of the old version up to its closing quote,
        // which stays in place; for "9.9" three characters are replaced.
        text.replace(start, text.find('"', start) - start, kAppVersion);
    }
    return text;
}

std::string load_error(const std::string& text) {
    // The marker makes a case that loads by mistake show up as a plain text mismatch, without
    // asking a successful result for its error.
    auto r = read_preset_file(text);
    return r.ok() ? "<loaded>" : r.error();
}

// Ends in a comma, so whatever is appended must supply at least one more member and the closing
// brace.
const std::string kEnvelopeHead = R"({"format": "kinora-physics-preset", )";

TEST(SceneFile, LoadingMessagesInOrderOfChecks) {
    // The cases fix which problem is named when a file has several. Version 2 with a complete
    // scene is reported as unsupported, but version 2 with `next_id` missing reports the missing
    // field, so the scene is read before the version is judged. The text version "1" gives way to
    // the scene's error in the same way. Columns count from 1: in the trailing characters case the
    // x is the 29th character. With 128 nested brackets, reading stops at the last opening one.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "Invalid preset file: EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{\"name\": \"A\", \"next_id\": 1}",
         "Invalid preset file: expected value at line 1 column 1"},
        {"[]", "Invalid scene JSON: invalid length 0, expected struct Scene with 14 elements"},
        {"{}", "Invalid scene JSON: missing field `name`"},
        {"{\"name\": \"A\", \"next_id\": 1} x",
         "Invalid preset file: trailing characters at line 1 column 29"},
        {R"({"format": "other"})", "Unknown preset file format 'other'"},
        {R"({"format": "Kinora-Physics-Preset", "version": 1})",
         "Unknown preset file format 'Kinora-Physics-Preset'"},
        {kEnvelopeHead + R"("scene": {"name": "A", "next_id": 1}})",
         "Invalid .kinx preset: missing field `version`"},
        {kEnvelopeHead + R"("version": 1})", "Invalid .kinx preset: missing field `scene`"},
        {kEnvelopeHead + R"("version": 1.0, "scene": {"name": "A", "next_id": 1}})",
         "Invalid .kinx preset: invalid type: floating point `1.0`, expected u32"},
        {kEnvelopeHead + R"("version": 2, "scene": {"name": "A", "next_id": 1}})",
         "Unsupported .kinx version 2 (max supported: 1)"},
        {kEnvelopeHead + R"("version": 2, "scene": {"name": "A"}})",
         "Invalid .kinx preset: missing field `next_id`"},
        {kEnvelopeHead + R"("version": "1", "scene": {"name": "A"}})",
         "Invalid .kinx preset: missing field `next_id`"},
        {kEnvelopeHead + R"("version": 1, "scene": {"name": "A", "next_id": 1,
            "electric_devices": [{"id": 1, "label": "d", "pos": [0, 0], "kind": "Fan"}]}})",
         "Invalid .kinx preset: unknown variant `Fan`, expected one of `Motor`, `Dynamo`, `Light`, `Pump`, "
         "`Electromagnet`"},
        {kEnvelopeHead +
             R"("version": 1, "scene": {"name": "A", "next_id": 1, "settings": {"gravity": null}}})",
         "Invalid .kinx preset: invalid type: null, expected f64"},
        {kEnvelopeHead + R"("version": 1, "title": 5, "scene": {"name": "A", "next_id": 1}})",
         "Invalid .kinx preset: invalid type: integer `5`, expected a string"},
        {std::string(128, '[') + std::string(128, ']'),
         "Invalid preset file: recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.message) << c.text;
}

TEST(SceneFile, EnvelopeAndBareSceneBothLoad) {
    // A `format` that is not a string does not mark an envelope, so this text is read as a bare
    // scene and the extra key is ignored.
    auto bare = read_preset_file(R"({"format": 3, "name": "A", "next_id": 1})");
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(bare->name, "A");
    // Version 0 lies below the supported maximum of 1 and is accepted. The unknown member is
    // skipped, and the envelope's title does not replace the scene's own name.
    auto v0 = read_preset_file(kEnvelopeHead +
                               R"("version": 0, "title": "Other", "app_version": "9.9", "extra": 1,
                                  "scene": {"name": "Mine", "next_id": 4}})");
    ASSERT_TRUE(v0.ok()) << v0.error();
    EXPECT_EQ(v0->name, "Mine");
    EXPECT_EQ(v0->next_id, 4u);
    // The next save writes the scene's own name as the title and this program's version.
    auto text = write_preset_file(*v0);
    ASSERT_TRUE(text.ok());
    const std::string head = std::string("{\n  \"format\": \"kinora-physics-preset\",\n  \"version\": 1,\n") +
                             "  \"app_version\": \"" + kAppVersion + "\",\n  \"title\": \"Mine\",";
    // Comparing only the start pins the order and indentation of the envelope's members without
    // repeating the scene's text.
    EXPECT_EQ(text->substr(0, head.size()), head);
}

TEST(SceneFile, EmptySceneLayout) {
    // Only the name is set, so the expected text also pins the default settings and the first
    // next_id. Members appear in a fixed order that is not alphabetical, and there is no newline
    // at the end.
    Scene s;
    s.name = "A";
    auto text = scene_to_pretty_json(s);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(
        *text,
        "{\n  \"name\": \"A\",\n  \"settings\": {\n    \"gravity\": 9.81,\n    \"air_drag\": 0.0,\n"
        "    \"substeps\": 32,\n    \"solver_iters\": 6,\n    \"default_density\": 2.0\n  },\n"
        "  \"next_id\": 1,\n  \"bodies\": [],\n  \"springs\": [],\n  \"cables\": [],\n"
        "  \"belt_connectors\": [],\n  \"belts\": [],\n  \"rods\": [],\n  \"pins\": [],\n  \"forces\": [],\n"
        "  \"fluids\": [],\n  \"circuits\": [],\n  \"electric_devices\": []\n}");
}

// The committed files were written by this program; reading them must give the sample scene back, and
// writing that again must give the same bytes.
TEST(SceneFile, GoldenFilesRoundTrip) {
    const Scene expected = testing_scene::every_record_scene();
    // The second path ends in capitals, so the bare form must be chosen whatever the case of the
    // extension.
    const struct {
        const char* file;
        const char* save_as;
    } cases[] = {{"every_record.kinx", "x/every_record.kinx"}, {"every_record.json", "x/every_record.JSON"}};
    for (const auto& c : cases) {
        const std::string text = golden(c.file);
        auto scene = read_preset_file(text);
        ASSERT_TRUE(scene.ok()) << c.file << ": " << scene.error();
        EXPECT_EQ(*scene, expected) << c.file;
        // Doubles compare -0.0 and 0.0 as equal, so comparing scenes cannot reveal a lost sign;
        // the sign bit has to be read.
        EXPECT_TRUE(std::signbit(scene->bodies[2].angle));  // -0.0 keeps its sign
        auto again = scene_file_text_for_path(*scene, c.save_as);
        ASSERT_TRUE(again.ok());
        // Equal bytes are possible after a version change only because golden() has already put
        // the current version into the text.
        EXPECT_EQ(*again, text) << c.file;
    }
}

// Every built-in preset saves in both forms and loads back to the same scene and the same bytes.
TEST(SceneFile, PresetsRoundTrip) {
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        const Scene preset = build_preset(i);
        for (const char* path : {"p.kinx", "p.json"}) {
            auto text = scene_file_text_for_path(preset, path);
            ASSERT_TRUE(text.ok()) << kPresets[i].slug << ": " << text.error();
            auto back = read_preset_file(*text);
            ASSERT_TRUE(back.ok()) << kPresets[i].slug << ": " << back.error();
            // The file leaves out spin, belt travel and the waypoints' enabled flag, so the
            // expected scene gets the values a loaded scene starts with. A waypoint that a preset
            // holds disabled, for instance, comes back enabled.
            Scene expected = preset;
            for (Body& b : expected.bodies) b.pulley_spin = 0.0;
            for (Belt& b : expected.belts) b.travel = 0.0;
            for (Cable& c : expected.cables)
                for (PulleyWaypoint& w : c.pulleys) w.enabled = true;
            EXPECT_EQ(*back, expected) << kPresets[i].slug << " " << path;
            // Saving the loaded scene again shows that one trip settles the text: no number
            // changes its digits the second time.
            EXPECT_EQ(*scene_file_text_for_path(*back, path), *text) << kPresets[i].slug << " " << path;
        }
    }
}

TEST(SceneFile, InMemoryOnlyMembersStartFresh) {
    Scene s = testing_scene::every_record_scene();
    // Each of the three gets a value that differs from the one a loaded scene starts with, so a
    // member that slipped into the file would change the result.
    s.bodies[3].pulley_spin = 2.5;
    s.cables[0].pulleys[0].enabled = false;
    s.belts[0].travel = 7.0;
    auto text = write_preset_file(s);
    ASSERT_TRUE(text.ok());
    // The search covers the whole text, labels included, so no name in the sample scene may
    // contain these words.
    EXPECT_EQ(text->find("pulley_spin"), std::string::npos);
    EXPECT_EQ(text->find("travel"), std::string::npos);
    // The golden file comes from the unspoiled sample, so equal bytes mean the three changes left
    // no trace.
    EXPECT_EQ(*text, golden("every_record.kinx"));
    auto back = read_preset_file(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, testing_scene::every_record_scene());
}

// A number that is not finite would be written as null, which no reader accepts: such a scene is refused.
TEST(SceneFile, NonFiniteNumbersAreNotSaved) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // A message gives the member's path and then the record that owns it. Nested records add their
    // container, as in PulleyWaypoint in Cable 10, while WorldSettings has no id to show. List
    // positions are left out: vertices[2].x is reported as `shape.vertices.x`. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const struct {
        void (*spoil)(Scene&, double);
        double value;
        const char* message;
    } cases[] = {
        {[](Scene& s, double v) { s.bodies[1].mass = v; }, nan,
         "Serialize error: `mass` of Body 2 is not a finite number (NaN)"},
        {[](Scene& s, double v) { s.bodies[1].pos.y = v; }, inf,
         "Serialize error: `pos.y` of Body 2 is not a finite number (inf)"},
        {[](Scene& s, double v) { std::get<PolygonShape>(s.bodies[4].shape).vertices[2].x = v; }, -inf,
         "Serialize error: `shape.vertices.x` of Body 5 is not a finite number (-inf)"},
        {[](Scene& s, double v) { s.settings.gravity = v; }, nan,
         "Serialize error: `gravity` of WorldSettings is not a finite number (NaN)"},
        {[](Scene& s, double v) { s.cables[0].pulleys[1].side = v; }, nan,
         "Serialize error: `side` of PulleyWaypoint in Cable 10 is not a finite number (NaN)"},
        {[](Scene& s, double v) { std::get<Battery>(s.circuits[0].schematic.components[0].kind).soc = v; },
         nan,
         "Serialize error: `kind.soc` of CircuitComponent 1 in CircuitModule 19 is not a finite number "
         "(NaN)"},
        {[](Scene& s, double v) { s.circuits[0].mounted_body->offset.x = v; }, inf,
         "Serialize error: `mounted_body.offset.x` of CircuitModule 19 is not a finite number (inf)"},
        {[](Scene& s, double v) {
             // The anchor is replaced as a whole, and the path is `a.x`, without the name of the
             // anchor variant.
             s.springs[0].a = WorldAnchor{{v, 0.0}};
         },
         nan, "Serialize error: `a.x` of Spring 9 is not a finite number (NaN)"},
        {[](Scene& s, double v) { s.electric_devices[4].range = v; }, inf,
         "Serialize error: `range` of ElectricDevice 25 is not a finite number (inf)"},
    };
    for (const auto& c : cases) {
        // A new scene for each case keeps exactly one bad number in it; a leftover from an earlier
        // case could be reported first.
        Scene s = testing_scene::every_record_scene();
        c.spoil(s, c.value);
        for (const char* path : {"a.kinx", "a.json"}) {
            auto text = scene_file_text_for_path(s, path);
            ASSERT_FALSE(text.ok()) << c.message;
            EXPECT_EQ(text.error(), c.message) << path;
        }
    }
}

// Text that is not UTF-8 would be refused on reading, so it is refused on saving.
TEST(SceneFile, InvalidTextIsNotSaved) {
    // The three texts are invalid in different ways: FF occurs nowhere in UTF-8, C0 80 is an
    // overlong form of the zero character, and ED A0 80 encodes a surrogate. The last two look
    // like well-formed sequences, so checking lead and continuation bytes alone would let them
    // through.
    const struct {
        void (*spoil)(Scene&);
        const char* message;
    } cases[] = {
        {[](Scene& s) { s.name = "Bad \xFF name"; },
         "Serialize error: `name` of Scene is not valid UTF-8 text"},
        {[](Scene& s) { s.bodies[2].label = "\xC0\x80"; },
         "Serialize error: `label` of Body 3 is not valid UTF-8 text"},
        {[](Scene& s) {
             // std::get throws if index 9 of the sample's components is no longer the PortInput.
             std::get<PortInput>(s.circuits[0].schematic.components[9].kind).port_name = "\xED\xA0\x80";
         },
         "Serialize error: `kind.port_name` of CircuitComponent 10 in CircuitModule 19 is not valid UTF-8 "
         "text"},
    };
    for (const auto& c : cases) {
        Scene s = testing_scene::every_record_scene();
        c.spoil(s);
        for (const char* path : {"a.kinx", "a.json"}) {
            auto text = scene_file_text_for_path(s, path);
            ASSERT_FALSE(text.ok()) << c.message;
            EXPECT_EQ(text.error(), c.message) << path;
        }
    }
}

TEST(SceneFile, FormChosenByExtension) {
    // Only the last extension of the last path component counts, in any case: run.json.bak is not
    // bare, and neither is x.json/.. with its final dots. A trailing slash is ignored, and a name
    // that is just .json has no extension. The last two cases hold bytes outside ASCII, which must
    // neither be folded to a plain letter nor cause a failure.
    const struct {
        const char* path;
        bool bare;
    } cases[] = {
        {"run.json", true},   {"RUN.JSON", true}, {"dir.kinx/a.Json", true}, {"/tmp/out/x.json/", true},
        {"run.kinx", false},  {"run", false},     {"run.json.bak", false},   {".json", false},
        {"dir/.json", false}, {"a.jsonx", false}, {"a.jso", false},          {"x.json/..", false},
        {"/", false},         {"", false},        {"a.\xC4\xB5son", false},  {"a.js\xFFn", false},
    };
    Scene s;
    s.name = "A";
    const std::string bare = *scene_to_pretty_json(s);
    const std::string kinx = *write_preset_file(s);
    for (const auto& c : cases) {
        EXPECT_EQ(path_wants_bare_scene(c.path), c.bare) << c.path;
        // Tests the choice through its effect as well, so the writer and path_wants_bare_scene
        // cannot drift apart.
        EXPECT_EQ(*scene_file_text_for_path(s, c.path), c.bare ? bare : kinx) << c.path;
    }
}

TEST(SceneFile, DefaultFileNames) {
    // Letters are lowered, and each run of characters other than ASCII letters and digits becomes
    // one underscore, with none left at either end: "  Ramp -- 30° " gives ramp_30. If nothing
    // remains, the name is preset. The literal for "Über" is split because a hex escape takes in
    // every hex digit that follows, and the b and e would join it.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"Atwood Machine", "atwood_machine.kinx"},
        {"  Ramp -- 30\xC2\xB0 ", "ramp_30.kinx"},
        {"\xC3\x9C"
         "ber",
         "ber.kinx"},
        {"", "preset.kinx"},
        {"***", "preset.kinx"},
        {"Inclined_Pulley-2", "inclined_pulley_2.kinx"},
    };
    for (const auto& c : cases) {
        Scene s;
        s.name = c.name;
        EXPECT_EQ(preset_file_name(s), c.file) << c.name;
    }
    EXPECT_EQ(invalid_preset_error("missing field `name`"), "Invalid .kinx preset: missing field `name`");
}

// Every file the reader accepts must also run: the committed golden files and every preset as its saved
// file are loaded, refreshed and stepped for a few frames. In the sanitizer build this finds overflows and
// other undefined behaviour on the way from a file to the engine.
TEST(SceneFile, GoldenAndPresetFilesRun) {
    struct Run {
        std::string name;
        std::string text;
        int frames;
    };
    std::vector<Run> runs;
    // The sample brings the hard cases to the engine: positions such as 1e16, a polygon without
    // vertices and a device with zero resistance.
    for (const char* file : {"every_record.kinx", "every_record.json"})
        runs.push_back({file, golden(file), 10});
    for (uint8_t i = 0; i < kPresets.size(); ++i) {
        runs.push_back({std::string(kPresets[i].slug), write_preset_file(build_preset(i)).value(), 10});
    }
    for (const Run& run : runs) {
        Result<Scene> loaded = read_preset_file(run.text);
        ASSERT_TRUE(loaded.ok()) << run.name << ": " << loaded.error();
        Scene scene = std::move(*loaded);
        SceneRuntime runtime = new_scene_runtime();
        // The runtime starts out knowing nothing of this scene, so it is refreshed from the loaded
        // records before the first step.
        refresh_runtime(scene, runtime);
        for (int frame = 0; frame < run.frames; ++frame) physics_step(scene, runtime, 1.0 / 60);
        // Ten frames of 1/60 s should add up to about 0.1667 s; the tolerance allows for rounding
        // in the repeated addition.
        EXPECT_NEAR(runtime.sim_time, run.frames / 60.0, 1e-9) << run.name;
        // NaN and infinity spread through later steps, so checking the state after the last frame
        // is enough to notice most trouble from earlier ones.
        for (const Body& b : scene.bodies) {
            EXPECT_TRUE(std::isfinite(b.pos.x) && std::isfinite(b.pos.y) && std::isfinite(b.angle) &&
                        std::isfinite(b.vel.x) && std::isfinite(b.vel.y) && std::isfinite(b.omega))
                << run.name << ": " << b.label;
        }
    }
}

}  // namespace
}  // namespace kinora
