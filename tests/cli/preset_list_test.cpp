/*
 * Checks the text table of presets by two routes: format_preset_list() called in process, and the
 * executable's `presets` command. Both tests cut the text into rows with split_lines and compare
 * chosen rows by index: row 0 is the heading, row 1 the rule, and the presets start at row 2. A
 * change to the number or order of the presets therefore shifts the row count and the indices used
 * here.
 */
#include "cli/preset_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "exe_runner.h"

namespace kinora {
namespace {

// The newline that ends the text adds no empty row, so 22 rows are the heading, the rule and 20
// presets.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

TEST(PresetList, Table) {
    const std::string text = format_preset_list();
    // This has to stop the test, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> rows = split_lines(text);
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[0], "SLUG                 TITLE                                SUMMARY");
    // The rule has a fixed length and does not follow the longest row: the next row puts 70
    // characters of summary after 58 columns and reaches 128.
    EXPECT_EQ(rows[1], std::string(104, '-'));
    EXPECT_EQ(
        rows[2],
        "inclined-pulley      Inclined Plane + Pulley + Mass       2 kg block on 30° ramp coupled over apex "
        "pulley to 2.5 kg hanging mass");
    // Widths count characters: the three "°" are one column each.
    EXPECT_EQ(
        rows[12],
        "projectiles          Projectile Angles (30°, 45°, 60°)    Three balls launched at 30°, 45°, and 60° "
        "at v0 = 11 m/s comparing range & apex");
    // A 37-character title is written whole and pushes its summary right.
    EXPECT_EQ(rows[17].rfind("gears                Cogwheel Gear Train (10T : 20T : 10T) Motorized", 0), 0u);
    EXPECT_EQ(
        rows[21],
        "blank                Blank Canvas (Ground Only)           Clean horizontal ground floor ready for "
        "custom problem drawing");
}

TEST(PresetList, TableAndDispatch) {
    const auto r = test::run_exe({"presets"});
    ASSERT_EQ(r.status, 0);
    // The listing takes precedence over the `run` behind it, so the preset name `nope` is not
    // reported.
    EXPECT_EQ(r.out, test::run_exe({"--list-presets", "run", "-p", "nope"}).out);
    EXPECT_EQ(
        r.out.rfind(
            "SLUG                 TITLE                                SUMMARY\n" + std::string(104, '-') +
                "\n"
                "inclined-pulley      Inclined Plane + Pulley + Mass       2 kg block on 30° ramp coupled "
                "over apex pulley to 2.5 kg hanging mass\n",
            0),
        0u);
    // The whole table: the heading, the rule and one row per preset, ending with the blank canvas.
    const std::vector<std::string> rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(
        rows[21],
        "blank                Blank Canvas (Ground Only)           Clean horizontal ground floor ready for "
        "custom problem drawing");
}

}  // namespace
}  // namespace kinora
