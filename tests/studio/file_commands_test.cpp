/*
 * Runs the open, save and export commands against real files in a temporary folder, while
 * ScriptedHost answers the file dialogs. A test queues a path or a cancel with answer(), sends the
 * command, and then compares the reply, the bytes on disk and the live scene. The answer has to be
 * queued before the dialog asks for it, because an empty queue counts as a cancel. Beside the
 * normal round trip the tests cover unreadable, unwritable and odd paths, and a dialog that stays
 * open while other commands run.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>

#include "exports/fbd_svg.h"
#include "exports/telemetry_csv.h"
#include "presets/registry.h"
#include "scene_file/atomic_write.h"
#include "scene_file/scene_file.h"
#include "studio/host.h"
#include "studio_host.h"
#include "support/special_files.h"

namespace kinora {
namespace {

using studio_test::PageHost;
namespace fs = std::filesystem;

// Answers dialogs from a script, remembering what each one asked.
class ScriptedHost : public StudioHost {
public:
    // What one dialog was asked to show. The default name stays empty for an open dialog, which
    // has none.
    struct Asked {
        std::string title;
        std::vector<FileFilter> filters;
        std::string default_name;
    };

    // Answers are used up in the order they were queued, one for each dialog; nullopt is a cancel.
    void answer(std::optional<std::string> path) {
        std::lock_guard<std::mutex> guard(mutex_);
        answers_.push_back(std::move(path));
        changed_.notify_all();
    }
    // Later dialogs wait until released, as a person takes their time.
    void hold() { held_ = true; }
    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Returns false if no dialog has opened within 20 seconds. opened_ only counts up, so after
    // the first dialog this returns at once.
    bool wait_until_open() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return opened_ > 0; });
    }

    std::optional<std::string> pick_open_file(const std::string& title,
                                              const std::vector<FileFilter>& filters) override {
        return next({title, filters, ""});
    }
    std::optional<std::string> pick_save_file(const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& default_name) override {
        return next({title, filters, default_name});
    }
    void quit(int exit_code) override { quit_codes.push_back(exit_code); }

    std::vector<Asked> asked;
    std::vector<int> quit_codes;

private:
    // Notes the request, reports the dialog as open, and then waits for as long as held_ is set.
    // The wait gives up the mutex, so release() can get in from another thread.
    std::optional<std::string> next(Asked a) {
        std::unique_lock<std::mutex> lock(mutex_);
        asked.push_back(std::move(a));
        ++opened_;
        // Wakes wait_until_open(). This has to come before the wait below, or a held dialog would
        // never be reported as open.
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        if (answers_.empty()) return std::nullopt;
        auto path = answers_.front();
        answers_.pop_front();
        return path;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::optional<std::string>> answers_;
    bool held_ = false;
    int opened_ = 0;
};

// Gives each test a host with scripted dialogs and an empty folder of its own. The state gets the
// same dialogs object that the test holds, so answers queued here reach the commands.
struct StudioFiles : ::testing::Test {
    PageHost host;
    std::shared_ptr<ScriptedHost> dialogs = std::make_shared<ScriptedHost>();
    fs::path dir;

    void SetUp() override {
        set_studio_host(*host.state, dialogs);
        dir = fs::temp_directory_path() /
              ("kinora_studio_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that broke off before TearDown may have left under the same name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const char* name) const { return (dir / name).string(); }
    // Dereferences the result unchecked, so the file must exist and be readable.
    std::string bytes_of(const std::string& path) const { return *read_file_bytes(path); }
    Scene live() {
        return host.peek([](StudioState& s) { return s.doc.scene; });
    }
};

// A cancel is a success with the reply null, not an error, and it leaves both the scene and the
// disk alone.
TEST_F(StudioFiles, CancelledDialogsAnswerNullAndChangeNothing) {
    host.ok("step_frame_cmd", R"({"steps":2})");
    const Scene before = live();
    const std::pair<const char*, const char*> calls[] = {
        {"open_scene_dialog_cmd", "{}"},
        {"save_scene_dialog_cmd", "{}"},
        {"export_svg_dialog_cmd", R"({"showFbd":true,"decomposeGravity":false})"},
        {"export_csv_dialog_cmd", "{}"}};
    for (const auto& [name, args] : calls) {
        dialogs->answer(std::nullopt);
        EXPECT_EQ(*host.call(name, args), "null") << name;
    }
    EXPECT_TRUE(live() == before);
    EXPECT_TRUE(fs::is_empty(dir));
    // The requests are kept in call order, so the index stands for the command: 0 open, 1 save, 2
    // SVG, 3 CSV.
    ASSERT_EQ(dialogs->asked.size(), 4u);
    EXPECT_EQ(dialogs->asked[0].title, "Open Kinora Physics Preset");
    EXPECT_EQ(dialogs->asked[0].filters[0].name, "Kinora Physics Preset");
    EXPECT_EQ(dialogs->asked[0].filters[0].extensions, (std::vector<std::string>{"kinx", "json"}));
    EXPECT_EQ(dialogs->asked[1].title, "Save Kinora Physics Preset");
    EXPECT_EQ(dialogs->asked[1].default_name, preset_file_name(before));
    EXPECT_EQ(dialogs->asked[2].title, "Export Textbook Diagram SVG");
    EXPECT_EQ(dialogs->asked[2].default_name, "diagram.svg");
    EXPECT_EQ(dialogs->asked[2].filters[0].extensions, (std::vector<std::string>{"svg"}));
    EXPECT_EQ(dialogs->asked[3].title, "Export Telemetry CSV");
    EXPECT_EQ(dialogs->asked[3].default_name, "telemetry.csv");
}

// Saves a preset, opens it over a different scene, saves it again and compares the two files. The
// last part repeats the trip with the bare JSON form.
TEST_F(StudioFiles, SaveThenOpenRoundTripsByteForByte) {
    host.ok("load_preset_cmd", R"({"slug":"atwood"})");
    const std::string first = file("atwood.kinx");
    dialogs->answer(first);
    // The reply is a JSON string, so the quotes are part of the text.
    EXPECT_EQ(*host.call("save_scene_dialog_cmd"), "\"Saved " + first + "\"");
    EXPECT_EQ(bytes_of(first), *write_preset_file(build_preset(find_preset("atwood"))));

    // Puts the studio in a state that the open has to replace: playing, with a body selected and a
    // scene other than the file's.
    host.ok("set_playing_cmd", R"({"playing":true})");
    host.ok("clear_scene_cmd");
    host.ok("set_playing_cmd", R"({"playing":true})");
    host.ok("select_item_cmd", R"({"selection":{"kind":"Body","id":1}})");
    const Scene replaced = live();
    dialogs->answer(first);
    auto snap = host.ok("open_scene_dialog_cmd");
    EXPECT_FALSE(snap["playing"].get<bool>());
    EXPECT_TRUE(snap["preset_slug"].is_null());
    EXPECT_TRUE(snap["selection"].is_null());
    EXPECT_FALSE(snap["can_redo"].get<bool>());
    EXPECT_EQ(snap["sim_time"], 0.0);
    // The telemetry starts over with the opened scene and holds only its first energy sample.
    EXPECT_EQ(host.ok("get_telemetry_history_cmd")["energies"].size(), 1u);
    // The scene the file replaced is one undo away, and the file's scene one redo.
    ASSERT_TRUE(snap["can_undo"].get<bool>());
    host.ok("undo_cmd");
    EXPECT_TRUE(live() == replaced);
    host.ok("redo_cmd");
    EXPECT_TRUE(live() == build_preset(find_preset("atwood")));

    const std::string second = file("again.kinx");
    dialogs->answer(second);
    host.ok("save_scene_dialog_cmd");
    // Equal bytes show that reading and writing lose nothing and keep the order of the contents.
    EXPECT_EQ(bytes_of(second), bytes_of(first));

    // The extension chooses the form: JSON in any letter case is the bare scene.
    const std::string bare = file("bare.JSON");
    dialogs->answer(bare);
    EXPECT_EQ(*host.call("save_scene_dialog_cmd"), "\"Saved " + bare + "\"");
    EXPECT_EQ(bytes_of(bare), *scene_to_pretty_json(live()));
    dialogs->answer(bare);
    host.ok("open_scene_dialog_cmd");
    EXPECT_TRUE(live() == build_preset(find_preset("atwood")));
}

TEST_F(StudioFiles, DefaultNameFollowsTheSceneName) {
    host.ok("clear_scene_cmd");
    // A cancel is enough here, because the dialog records the default name before it gives its
    // answer.
    dialogs->answer(std::nullopt);
    host.ok("save_scene_dialog_cmd");
    EXPECT_EQ(dialogs->asked.back().default_name, "blank_canvas.kinx");
}

TEST_F(StudioFiles, FailedSavesLeaveTheOldFile) {
    const std::string path = file("keep.kinx");
    ASSERT_TRUE(write_file_atomic(path, "old bytes").ok());
    host.peek([](StudioState& s) {
        // JSON has no number for NaN, so the scene cannot be turned into text, and the save fails
        // before it has anything to put in the file.
        s.doc.scene.bodies[0].mass = std::numeric_limits<double>::quiet_NaN();
        return 0;
    });
    dialogs->answer(path);
    const std::string error = host.fails("save_scene_dialog_cmd");
    EXPECT_EQ(error.rfind("Serialize error: ", 0), 0u) << error;
    EXPECT_EQ(bytes_of(path), "old bytes");

    // A missing folder: the message names the file it could not write, not only the reason.
    host.peek([](StudioState& s) {
        // Makes the scene writable again, so that the next errors can come only from the paths.
        s.doc.scene.bodies[0].mass = 1.0;
        return 0;
    });
    const std::string missing = file("missing-folder/scene.kinx");
    dialogs->answer(missing);
    EXPECT_EQ(host.fails("save_scene_dialog_cmd"), "Write error: " + missing + ": No such file or directory");
    // Nobody can create folders under /proc, not even root, so this path stays missing whoever
    // runs the test.
    dialogs->answer("/proc/kinora-no-such-folder/diagram.svg");
    EXPECT_EQ(host.fails("export_svg_dialog_cmd", R"({"showFbd":false,"decomposeGravity":true})"),
              "SVG error: /proc/kinora-no-such-folder/diagram.svg: No such file or directory");
    dialogs->answer(file("missing-folder/t.csv"));
    EXPECT_EQ(host.fails("export_csv_dialog_cmd"),
              "CSV error: " + file("missing-folder/t.csv") + ": No such file or directory");
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "keep.kinx");  // no stray temporary files
}

TEST_F(StudioFiles, OpeningABadFileChangesNothing) {
    host.ok("clear_scene_cmd");
    host.ok("set_playing_cmd", R"({"playing":true})");
    const Scene before = live();
    const std::string broken = file("broken.kinx");
    ASSERT_TRUE(write_file_atomic(broken, "{ not json").ok());
    dialogs->answer(broken);
    // The parser's message is passed on as it is. The prefix for read errors appears only when the
    // file itself could not be read.
    EXPECT_EQ(host.fails("open_scene_dialog_cmd"), read_preset_file("{ not json").error());
    dialogs->answer(file("absent.kinx"));
    EXPECT_EQ(host.fails("open_scene_dialog_cmd"),
              "Read error: " + file("absent.kinx") + ": No such file or directory");
    // Whatever could keep the read waiting, and the studio with it when it closes, is refused before it is
    // read, in the window's own words.
    test::SpecialFiles special("studio");
    ASSERT_TRUE(special.made());
    const std::string device = "it is a device, which could keep the window waiting";
    // Reading /dev/zero never comes to an end, and opening a FIFO that nobody writes to blocks.
    // Such paths have to be told apart by their type, since trying them out would already be too
    // late.
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", device},
        {"/dev/urandom", device},
        {special.fifo, "it is a FIFO or pipe, which would keep the window waiting"},
        {special.folder, "Is a directory"},
        {special.socket, "it is a socket, not a file"},
    };
    for (const auto& [path, reason] : cases) {
        dialogs->answer(path);
        std::string error;
        // Timed as well as compared: a refusal by type needs no reading and ends far below the
        // five seconds.
        const auto took = test::time_of([&] { error = host.fails("open_scene_dialog_cmd"); });
        EXPECT_EQ(error, "Read error: " + path + ": " + reason);
        EXPECT_LT(took.count(), 5.0) << path;
    }
    EXPECT_TRUE(live() == before);
    // The one undo step is the one from clearing the scene; the failed opens have added none and
    // have not stopped the playing.
    EXPECT_TRUE(host.peek([](StudioState& s) { return s.playing && s.doc.history.undo_depth() == 1; }));
}

// A path with a NUL byte would reach the file its first part names: every command refuses it.
TEST_F(StudioFiles, APathWithANulByteIsRefused) {
    const std::string kept = file("x.kinx");
    ASSERT_TRUE(write_file_atomic(kept, "old bytes").ok());
    const Scene before = live();
    const std::string why = "the path contains a NUL byte, which no file name can hold";
    // The message shows the byte as \0.
    dialogs->answer(kept + '\0' + "whatever");
    EXPECT_EQ(host.fails("open_scene_dialog_cmd"), "Read error: " + kept + "\\0whatever: " + why);
    // A std::string carries the NUL like any other character, but a C file call stops at it. This
    // path would then mean x.kinx, and the save would replace the old bytes checked below.
    dialogs->answer(kept + '\0' + ".json");
    EXPECT_EQ(host.fails("save_scene_dialog_cmd"), "Write error: " + kept + "\\0.json: " + why);
    dialogs->answer(file("y.svg") + '\0' + "zzz");
    EXPECT_EQ(host.fails("export_svg_dialog_cmd", R"({"showFbd":false,"decomposeGravity":true})"),
              "SVG error: " + file("y.svg") + "\\0zzz: " + why);
    // A NUL at the very end is refused too, although nothing follows it.
    dialogs->answer(file("t.csv") + '\0');
    EXPECT_EQ(host.fails("export_csv_dialog_cmd"), "CSV error: " + file("t.csv") + "\\0: " + why);
    EXPECT_TRUE(live() == before);
    EXPECT_EQ(bytes_of(kept), "old bytes");
    // The only entry is x.kinx, so neither y.svg nor t.csv was created under the shortened name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

// The commands add nothing of their own to the files. The expected text comes from calling the
// exporters on the same state through peek.
TEST_F(StudioFiles, ExportsWriteTheExportersTexts) {
    host.ok("clear_scene_cmd");
    const std::string csv = file("t.csv");
    dialogs->answer(csv);
    EXPECT_EQ(*host.call("export_csv_dialog_cmd"), "\"Exported " + csv + "\"");
    // After a clear there are no samples to write, so the file holds just the header line.
    EXPECT_EQ(bytes_of(csv), "t_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J\n");

    host.ok("load_preset_cmd", R"({"slug":"projectiles"})");
    host.ok("step_frame_cmd", R"({"steps":3})");
    // Each round sets one flag and leaves the other off, so that exchanging the two arguments
    // would ask for the other round's drawing.
    for (const auto& flags : {std::pair{true, false}, std::pair{false, true}}) {
        const bool fbd = flags.first, decompose = flags.second;
        const std::string svg = file("d.svg");
        dialogs->answer(svg);
        host.ok("export_svg_dialog_cmd",
                fmt::format(R"({{"showFbd":{},"decomposeGravity":{}}})", fbd, decompose));
        const std::string expected = host.peek(
            [&](StudioState& s) { return export_fbd_svg(s.doc.scene, s.doc.runtime, fbd, decompose); });
        EXPECT_EQ(bytes_of(svg), expected);
    }
    dialogs->answer(csv);
    host.ok("export_csv_dialog_cmd");
    EXPECT_EQ(bytes_of(csv),
              host.peek([](StudioState& s) { return write_telemetry_csv(s.doc.scene, s.doc.runtime); }));
    EXPECT_EQ(
        host.fails("export_svg_dialog_cmd", R"({"showFbd":true})"),
        "invalid args `decomposeGravity` for command `export_svg_dialog_cmd`: command export_svg_dialog_cmd "
        "missing required key decomposeGravity");
}

// While the user picks a file, the frame loop and edits keep answering.
TEST_F(StudioFiles, TheLockIsFreeWhileADialogWaits) {
    // Set before the command is sent, so that its dialog stays open. The path is queued already
    // and is handed over once release() is called.
    dialogs->hold();
    dialogs->answer(file("later.kinx"));
    std::promise<Result<std::string>> replied;
    int replies = 0;
    // The dialog is still open when this call returns, so the reply comes through a promise. The
    // callback refers to locals of the test, which waits for the future before they go.
    forward_studio_invoke(*host.state, "save_scene_dialog_cmd", "{}", [&](Result<std::string> r) {
        ++replies;
        replied.set_value(std::move(r));
    });
    ASSERT_TRUE(dialogs->wait_until_open());
    // Both this call and the next need the state lock. If the save kept it while its dialog was
    // open, they would wait for a release() that only comes after them, and the test would hang.
    auto frame = host.call("step_frame_cmd", R"({"steps":1})");
    EXPECT_TRUE(frame.ok());
    host.ok("set_sim_settings_cmd", R"({"gravity":3})");
    dialogs->release();
    // The reply may have arrived by now; the promise keeps it until the future is asked for.
    auto future = replied.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto result = future.get();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "\"Saved " + file("later.kinx") + "\"");
    EXPECT_EQ(replies, 1);
    // The scene written is the live one when the path arrived: gravity 3.
    EXPECT_EQ((*read_preset_file(bytes_of(file("later.kinx")))).settings.gravity, 3.0);
}

// A plain PageHost has no dialogs attached, unlike the fixture above. The command answers with an
// error and not with null, which would look like a cancel.
TEST(StudioFileCommands, NoWindowNoDialog) {
    PageHost host;
    EXPECT_EQ(host.fails("open_scene_dialog_cmd").rfind("Main thread dispatch failed: ", 0), 0u);
}

}  // namespace
}  // namespace kinora
