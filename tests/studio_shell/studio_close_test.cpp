// Closing the studio window as a person does, with real input on a virtual display: unsaved changes are
// offered a save (Save / Discard / Cancel), a save that fails keeps the window open with its error, and a
// scene with nothing unsaved closes at once.
#include "studio_driver.h"

namespace kinora {
namespace {

using studio_window::asking;
using studio_window::Json;
using studio_window::not_asking;
using studio_window::read_text;
using studio_window::Studio;

std::string fresh_dir(const std::string& name) { return studio_window::fresh_dir("studio_close", name); }

TEST(StudioClose, UnsavedChangesAskAndAFailedSaveKeepsTheWindowOpen) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("failed_save");
    // A folder that does not exist: the save fails.
    const std::string target = dir + "/missing/scene.kinx";
    Studio studio(display, dir, target);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    studio.draw_ball();

    // Cancel: the question goes, the window stays.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "closing with unsaved changes did not ask";
    ASSERT_TRUE(studio.press("buttons", "close-cancel"));
    ASSERT_TRUE(studio.wait_for(not_asking));
    EXPECT_TRUE(studio.child().running());

    // Save, which fails: the error, naming the file, is shown and the window stays open, nothing
    // half-written on the disk.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "the second close did not ask";
    ASSERT_TRUE(studio.press("buttons", "close-save"));
    ASSERT_TRUE(studio.wait_for([&](const Json& f) {
        return f["toast_shown"].get<bool>() &&
               f["toast"] == "Write error: " + target + ": No such file or directory";
    })) << "no write error shown: "
        << studio.facts().value_or(Json()).dump();
    EXPECT_FALSE(asking(*studio.facts()));
    EXPECT_TRUE(studio.child().running());
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));

    // Discard: the window closes and the program ends normally, without writing anything.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "the third close did not ask";
    ASSERT_TRUE(studio.press("buttons", "close-discard"));
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

TEST(StudioClose, SaveFromTheQuestionWritesTheSceneThenCloses) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("save");
    const std::string target = dir + "/scene.kinx";
    Studio studio(display, dir, target);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    const int before = studio.draw_ball();

    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "closing with unsaved changes did not ask";
    ASSERT_TRUE(studio.press("buttons", "close-save"));
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();

    // The file holds the scene with the ball.
    const Json file = Json::parse(read_text(target), nullptr, false);
    ASSERT_FALSE(file.is_discarded()) << read_text(target);
    EXPECT_EQ(file["format"], "kinora-physics-preset");
    EXPECT_EQ(static_cast<int>(file["scene"]["bodies"].size()), before + 1);
}

TEST(StudioClose, NothingUnsavedClosesAtOnce) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("saved");
    const std::string target = dir + "/scene.kinx";
    Studio studio(display, dir, target);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    studio.draw_ball();
    // Saved with the top bar's button: nothing is left unsaved.
    ASSERT_TRUE(studio.press("at", "btn-save"));
    ASSERT_TRUE(studio.wait_for([&](const Json& f) { return f["toast"] == "Saved " + target; }));

    ASSERT_TRUE(studio.request_close());
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();
}

}  // namespace
}  // namespace kinora
