// Open, save and export through scripted dialogs, with real files: the extension rule, the legacy form,
// cancelling, refusing to replace a file nobody confirmed, whole-or-nothing writes, and reads that
// cannot hang on a FIFO or a device, or fill the memory from /dev/zero. Then the updater's states.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/classic_app.h"
#include "app_fixture.h"
#include "canvas_harness.h"
#include "circuit_ui/lab_editor.h"
#include "presets/builders.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "support/special_files.h"

namespace kinora::classic {
namespace {

using test::AppHarness;

std::string folder(const std::string& name) {
    const std::string dir = testing::TempDir() + "classic_files_" + std::to_string(getpid()) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(SaveDialog, TheExtensionRuleAndTheTwoForms) {
    const std::string dir = folder("save");
    struct Case {
        std::string chosen;
        std::string written;
        bool legacy;
    };
    const Case cases[] = {
        {dir + "/plain", dir + "/plain.kinx", false},
        {dir + "/old.JSON", dir + "/old.JSON", true},
        {dir + "/notes.txt", dir + "/notes.txt", false},
        {dir + "/.hidden", dir + "/.hidden.kinx", false},
    };
    for (const Case& c : cases) {
        AppHarness h(preset_atwood());
        h.dialogs->answer(c.chosen);
        save_preset_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
        ASSERT_EQ(h.dialogs->asked.size(), 1u);
        const FileDialogRequest& asked = h.dialogs->asked[0];
        EXPECT_EQ(asked.kind, FileDialogKind::Save);
        EXPECT_EQ(asked.title, "Save Physics Preset");
        EXPECT_EQ(asked.default_name, "atwood_machine.kinx");
        ASSERT_EQ(asked.filters.size(), 2u);
        EXPECT_EQ(asked.filters[0].name, "Kinora Physics Preset (*.kinx)");
        EXPECT_EQ(asked.filters[1].name, "Legacy Scene JSON (*.json)");
        EXPECT_EQ(h.app->shell.status.text, "Saved " + c.written);
        const std::string text = read_text(c.written);
        EXPECT_EQ(text.find("\"format\": \"kinora-physics-preset\"") == std::string::npos, c.legacy)
            << c.chosen;
        // What was written reads back as the same scene.
        Result<Scene> back = read_preset_file(text);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value().bodies.size(), h.app->doc.scene.bodies.size());
    }
}

TEST(SaveDialog, CancelSetsNothingAndAnUnconfirmedFileIsNeverReplaced) {
    const std::string dir = folder("refuse");
    AppHarness h(preset_atwood());
    h.dialogs->cancel();
    save_preset_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    EXPECT_FALSE(h.app->shell.status.text.has_value());

    // The dialog confirmed "scene"; "scene.kinx" is someone else's file.
    write_text(dir + "/scene.kinx", "keep me");
    h.dialogs->answer(dir + "/scene");
    save_preset_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    ASSERT_TRUE(h.app->shell.status.text.has_value());
    EXPECT_EQ(h.app->shell.status.text->rfind("Save error: " + dir + "/scene.kinx already exists", 0), 0u)
        << *h.app->shell.status.text;
    EXPECT_EQ(read_text(dir + "/scene.kinx"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir + "/scene"));
    // Chosen by its full name, it is replaced.
    h.dialogs->answer(dir + "/scene.kinx");
    save_preset_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    EXPECT_EQ(h.app->shell.status.text, "Saved " + dir + "/scene.kinx");
    EXPECT_NE(read_text(dir + "/scene.kinx"), "keep me");
}

TEST(SaveDialog, AFailedWriteLeavesTheOldFileWhole) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string dir = folder("readonly");
    write_text(dir + "/kept.kinx", "old contents");
    chmod(dir.c_str(), 0555);
    AppHarness h(preset_atwood());
    h.dialogs->answer(dir + "/kept.kinx");
    save_preset_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    chmod(dir.c_str(), 0755);
    ASSERT_TRUE(h.app->shell.status.text.has_value());
    EXPECT_EQ(h.app->shell.status.text->rfind("Save error: ", 0), 0u) << *h.app->shell.status.text;
    EXPECT_EQ(read_text(dir + "/kept.kinx"), "old contents");
}

// The file system refuses the bytes part-way (here a file-size limit, which binds root too): the save and
// the export report it and the old files stay whole, with no temporary left beside them.
TEST(SaveDialog, AWriteCutShortKeepsTheOldFileWhole) {
    const std::string dir = folder("cut_short");
    write_text(dir + "/kept.kinx", "old scene");
    write_text(dir + "/kept.csv", "old rows");
    AppHarness h(preset_atwood());
    h.app->run.playing = true;
    for (int i = 0; i < 30; ++i)
        advance_simulation(h.app->doc, h.app->run, h.app->shell.status, 1.0 / 60.0);  // rows for the CSV
    h.app->run.playing = false;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    h.dialogs->answer(dir + "/kept.kinx");
    save_preset_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    const std::optional<std::string> saved = h.app->shell.status.text;
    h.dialogs->answer(dir + "/kept.csv");
    export_csv_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    const std::optional<std::string> exported = h.app->shell.status.text;
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(saved && exported);
    EXPECT_EQ(saved->rfind("Save error: ", 0), 0u) << *saved;
    EXPECT_EQ(exported->rfind("CSV export error: ", 0), 0u) << *exported;
    EXPECT_EQ(read_text(dir + "/kept.kinx"), "old scene");
    EXPECT_EQ(read_text(dir + "/kept.csv"), "old rows");
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2);
}

TEST(SaveDialog, AMissingFolderIsASaveError) {
    AppHarness h(preset_atwood());
    h.dialogs->answer(folder("missing") + "/no/such/folder/x.kinx");
    save_preset_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    ASSERT_TRUE(h.app->shell.status.text.has_value());
    EXPECT_EQ(h.app->shell.status.text->rfind("Save error: ", 0), 0u) << *h.app->shell.status.text;
}

// A FIFO nobody reads would keep the window waiting: the save and both exports refuse it at once, in the
// window's own words.
TEST(SaveDialog, AFifoIsRefusedInTheWindowsOwnWords) {
    test::SpecialFiles special("classic_save");
    ASSERT_TRUE(special.made());
    const std::string why = "it is a FIFO or pipe, which would keep the window waiting";
    AppHarness h(preset_atwood());
    const struct {
        void (*dialog)(ClassicApp&);
        std::string prefix;
    } cases[] = {
        {[](ClassicApp& a) { save_preset_dialog(a.doc, a.services.dialogs.get(), a.shell.status); },
         "Save error: "},
        {[](ClassicApp& a) { export_csv_dialog(a.doc, a.services.dialogs.get(), a.shell.status); },
         "CSV export error: "},
        {[](ClassicApp& a) {
             export_svg_dialog(a.doc, a.view.options, a.services.dialogs.get(), a.shell.status);
         },
         "SVG export error: "},
    };
    for (const auto& c : cases) {
        h.dialogs->answer(special.fifo);
        const auto took = test::time_of([&] { c.dialog(*h.app); });
        EXPECT_LT(took.count(), 5.0) << c.prefix;
        EXPECT_EQ(h.app->shell.status.text, c.prefix + why);
    }
}

TEST(OpenDialog, LoadsAndKeepsTheReplacedSceneOneUndoAway) {
    const std::string dir = folder("open");
    write_text(dir + "/springs.kinx", write_preset_file(preset_springs()).value());
    AppHarness h(preset_atwood());
    h.dialogs->answer(dir + "/springs.kinx");
    open_preset_dialog(*h.app);
    ASSERT_EQ(h.dialogs->asked.size(), 1u);
    EXPECT_EQ(h.dialogs->asked[0].title, "Open Physics Preset");
    EXPECT_EQ(h.dialogs->asked[0].filters[0].name, "Kinora Physics Presets (*.kinx, *.json)");
    EXPECT_EQ(h.app->shell.status.text, "Loaded " + dir + "/springs.kinx");
    EXPECT_EQ(h.app->doc.scene.name, preset_springs().name);
    EXPECT_TRUE(h.app->view.fit_request);
    undo(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.scene.name, preset_atwood().name);
}

TEST(OpenDialog, BadFilesGiveAStatusAndChangeNothing) {
    const std::string dir = folder("bad");
    write_text(dir + "/junk.kinx", "not json at all");
    write_text(dir + "/other.kinx", R"({"format": "someone-else", "version": 1, "scene": {}})");
    // Whatever could keep the window waiting, or fill the memory, is refused before it is read, in the
    // window's own words.
    test::SpecialFiles special("classic");
    ASSERT_TRUE(special.made());
    const std::string device = "Read error: it is a device, which could keep the window waiting";
    struct Case {
        std::string path;
        std::string prefix;
    };
    const Case cases[] = {
        {dir + "/junk.kinx", "Invalid preset file: Invalid preset file: "},
        {dir + "/other.kinx", "Invalid preset file: Unknown preset file format 'someone-else'"},
        {dir + "/missing.kinx", "Read error: No such file or directory"},
        {special.fifo, "Read error: it is a FIFO or pipe, which would keep the window waiting"},
        {"/dev/zero", device},
        {"/dev/urandom", device},
        {special.folder, "Read error: Is a directory"},
        {special.socket, "Read error: it is a socket, not a file"},
    };
    for (const Case& c : cases) {
        AppHarness h(preset_atwood());
        const Scene before = h.app->doc.scene;
        h.dialogs->answer(c.path);
        const auto took = test::time_of([&] { open_preset_dialog(*h.app); });
        EXPECT_LT(took.count(), 5.0) << c.path;
        ASSERT_TRUE(h.app->shell.status.text.has_value()) << c.path;
        EXPECT_EQ(h.app->shell.status.text->rfind(c.prefix, 0), 0u) << *h.app->shell.status.text;
        EXPECT_EQ(h.app->doc.scene, before);
        EXPECT_FALSE(h.app->doc.history.can_undo());
    }
    AppHarness h;
    h.dialogs->cancel();
    open_preset_dialog(*h.app);
    EXPECT_FALSE(h.app->shell.status.text.has_value());
}

// The window reads a scene as the command line does: UTF-8 text, under the command line's cap. Bytes that
// are not UTF-8 (FF FE in a label) are a read error, not a parse error behind a second prefix; a file above
// the old 32 MiB cap of Open opens; one above the cap does not, with the cap named. The command line's
// side of the same files is in the CLI's tests.
TEST(OpenDialog, ReadsUtf8TextUnderTheCommandLinesCap) {
    const std::string dir = folder("utf8_cap");
    const std::string text = write_preset_file(preset_springs()).value();
    std::string latin = text;
    const std::string name = "\"name\": \"";
    latin.insert(latin.find(name) + name.size(), "\xFF\xFE");
    write_text(dir + "/latin.kinx", latin);
    // Padding a scene with spaces keeps it valid and quick to read.
    write_text(dir + "/large.kinx", text + std::string(std::size_t{33} << 20, ' '));
    const std::string huge = dir + "/huge.kinx";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, (std::uintmax_t{256} << 20) + 1);
    const struct {
        std::string path;
        std::string status;
    } cases[] = {
        {dir + "/latin.kinx", "Read error: stream did not contain valid UTF-8"},
        {huge, "Read error: the file is larger than the limit of 256 MiB"},
        {dir + "/large.kinx", "Loaded " + dir + "/large.kinx"},
    };
    for (const auto& c : cases) {
        AppHarness h(preset_atwood());
        h.dialogs->answer(c.path);
        open_preset_dialog(*h.app);
        EXPECT_EQ(h.app->shell.status.text, c.status) << c.path;
        EXPECT_EQ(h.app->doc.scene.name,
                  (c.status.rfind("Loaded", 0) == 0 ? preset_springs() : preset_atwood()).name);
    }
}

TEST(Exports, CsvAndSvgAreWrittenWholeAndReported) {
    const std::string dir = folder("exports");
    AppHarness h(preset_atwood());
    h.dialogs->answer(dir + "/telemetry.csv");
    export_csv_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    EXPECT_EQ(h.dialogs->asked[0].title, "Export Telemetry History CSV");
    EXPECT_EQ(h.dialogs->asked[0].default_name, "telemetry.csv");
    EXPECT_EQ(h.app->shell.status.text, "Exported CSV -> " + dir + "/telemetry.csv");
    EXPECT_EQ(read_text(dir + "/telemetry.csv"),
              "t_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J\n");

    h.dialogs->answer(dir + "/diagram.svg");
    export_svg_dialog(h.app->doc, h.app->view.options, h.app->services.dialogs.get(), h.app->shell.status);
    EXPECT_EQ(h.dialogs->asked[1].title, "Export Textbook Diagram SVG");
    EXPECT_EQ(h.dialogs->asked[1].default_name, "diagram.svg");
    EXPECT_EQ(h.app->shell.status.text, "Exported SVG -> " + dir + "/diagram.svg");
    const std::string svg = read_text(dir + "/diagram.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // A cancelled export keeps the earlier status and its timer.
    h.app->shell.status.timer = 1.0;
    h.dialogs->cancel();
    export_svg_dialog(h.app->doc, h.app->view.options, h.app->services.dialogs.get(), h.app->shell.status);
    EXPECT_EQ(h.app->shell.status.text, "Exported SVG -> " + dir + "/diagram.svg");
    EXPECT_EQ(h.app->shell.status.timer, 1.0);

    h.dialogs->answer(dir + "/no/folder/t.csv");
    export_csv_dialog(h.app->doc, h.app->services.dialogs.get(), h.app->shell.status);
    EXPECT_EQ(h.app->shell.status.text->rfind("CSV export error: ", 0), 0u);
}

TEST(Exports, ToolbarButtonsOpenTheirDialogsAfterTheFrame) {
    AppHarness h(preset_atwood());
    h.settle();
    h.click("SVG");
    ASSERT_EQ(h.dialogs->asked.size(), 1u);
    EXPECT_EQ(h.dialogs->asked[0].title, "Export Textbook Diagram SVG");
    h.key(gui::Key::S, {.ctrl = true});
    h.key(gui::Key::O, {.ctrl = true});
    ASSERT_EQ(h.dialogs->asked.size(), 3u);
    EXPECT_EQ(h.dialogs->asked[1].title, "Save Physics Preset");
    EXPECT_EQ(h.dialogs->asked[2].title, "Open Physics Preset");
}

UpdateInfo release(const std::string& version) {
    UpdateInfo info;
    info.version = version;
    info.tag_name = "v" + version;
    info.title = "Kinora Physics " + version;
    info.html_url = "https://example.invalid/releases/v" + version;
    info.size = 1000;
    return info;
}

// --- Closing the window ----------------------------------------------------------------------------------

std::string status_of(const AppHarness& h) { return h.app->shell.status.text.value_or(""); }

// The window manager's close (the title bar's ×, Alt+F4) in one frame; whether the window closes after it.
bool ask_to_close(AppHarness& h) {
    gui::FrameInput in = h.ui.next_input();
    in.close_requested = true;
    h.record = &h.ui.frame(h.update(), in);
    return h.ui.context().close_requested();
}

// The close question's button `text`, or null while the question is not shown.
const gui::WidgetRecord* prompt_button(const gui::FrameRecord& r, const std::string& text) {
    for (const gui::WidgetRecord* w : r.widgets_of(gui::WidgetKind::Button))
        if (w->text == text && w->id.find("Unsaved Changes") != std::string::npos) return w;
    return nullptr;
}

// An edit as a person makes one: the first body selected and deleted with the Delete key.
void delete_a_body(AppHarness& h) {
    h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies.at(0).id};
    h.key(gui::Key::Delete);
}

// Answers the question about unsaved work with its button `text`.
void answer_question(AppHarness& h, const std::string& text) {
    h.settle();
    const gui::WidgetRecord* w = prompt_button(h.last(), text);
    ASSERT_NE(w, nullptr) << "no question to answer with " << text;
    h.record = &h.ui.click(h.update(), w->rect.center());
}

// Nothing that no save wrote: the window closes in the frame it is asked to, with no question and no
// dialog. Running the scene is no edit; a save, an Open and New leave nothing unsaved.
TEST(CloseRequest, ClosesAtOnceWhenNothingIsUnsaved) {
    const std::string dir = folder("close_clean");
    write_text(dir + "/springs.kinx", write_preset_file(preset_springs()).value());
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> before;
    };
    const Case cases[] = {
        {"just opened", [](AppHarness&) {}},
        {"played for half a second",
         [](AppHarness& h) {
             h.key(gui::Key::Space);
             for (int i = 0; i < 30; ++i) h.frame();
             ASSERT_GT(h.app->doc.runtime.sim_time, 0.0);
         }},
        {"edited, then saved",
         [&](AppHarness& h) {
             delete_a_body(h);
             h.dialogs->answer(dir + "/saved.kinx");
             h.key(gui::Key::S, {.ctrl = true});
             ASSERT_EQ(status_of(h), "Saved " + dir + "/saved.kinx");
         }},
        {"edited, then another file opened (the edit discarded)",
         [&](AppHarness& h) {
             delete_a_body(h);
             h.dialogs->answer(dir + "/springs.kinx");
             h.key(gui::Key::O, {.ctrl = true});
             answer_question(h, "Discard");
             ASSERT_EQ(h.app->doc.scene.name, preset_springs().name);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness h(preset_atwood());
        h.settle();
        c.before(h);
        const std::size_t dialogs = h.dialogs->asked.size();
        EXPECT_TRUE(ask_to_close(h));
        EXPECT_EQ(prompt_button(h.last(), "Discard"), nullptr);
        EXPECT_EQ(h.dialogs->asked.size(), dialogs);
    }
}

// With an edit no save wrote, closing asks first: the question covers the window, which takes no input
// meanwhile, and its three answers (and Escape) do what they say.
TEST(CloseRequest, UnsavedChangesAskSaveDiscardOrCancel) {
    const std::string dir = folder("close_unsaved");
    const auto asked = [&](AppHarness& h) {
        EXPECT_FALSE(ask_to_close(h)) << "closed with unsaved changes";
        h.settle();
        EXPECT_NE(h.last().widget(gui::WidgetKind::Window, "Unsaved Changes"), nullptr);
        EXPECT_NE(h.last().widget(gui::WidgetKind::Label, "This scene has changes that are not saved."),
                  nullptr);
        for (const char* b : {"Save", "Discard", "Cancel"})
            EXPECT_NE(prompt_button(h.last(), b), nullptr) << b;
        return h.app->doc.scene;
    };
    const auto answer = [](AppHarness& h, const char* button) {
        const gui::WidgetRecord* w = prompt_button(h.last(), button);
        EXPECT_NE(w, nullptr) << button;
        if (w) h.record = &h.ui.click(h.update(), w->rect.center());
        return h.ui.context().close_requested();
    };

    // Cancel, and Escape: the window stays as it was, and the next close asks again.
    {
        AppHarness h(preset_atwood());
        h.settle();
        delete_a_body(h);
        const Scene edited = asked(h);
        // The window behind takes nothing: not the play key, not the toolbar's New.
        h.key(gui::Key::Space);
        EXPECT_FALSE(h.app->run.playing);
        h.record = &h.ui.click(h.update(), h.last().widget(gui::WidgetKind::Button, "New")->rect.center());
        EXPECT_EQ(h.app->doc.scene, edited);
        EXPECT_FALSE(answer(h, "Cancel"));
        h.settle();
        EXPECT_EQ(prompt_button(h.last(), "Cancel"), nullptr);
        EXPECT_EQ(h.app->doc.scene, edited);
        EXPECT_TRUE(h.dialogs->asked.empty());
        h.key(gui::Key::G);
        EXPECT_TRUE(h.app->view.show_drawer) << "the window takes input again";
        asked(h);
        h.key(gui::Key::Escape);
        EXPECT_FALSE(h.ui.context().close_requested());
        h.settle();
        EXPECT_EQ(prompt_button(h.last(), "Cancel"), nullptr);
        EXPECT_EQ(h.app->doc.scene, edited);
    }
    // Discard: closes without a dialog or a file.
    {
        AppHarness h(preset_atwood());
        h.settle();
        delete_a_body(h);
        asked(h);
        EXPECT_TRUE(answer(h, "Discard"));
        EXPECT_TRUE(h.dialogs->asked.empty());
    }
    // Save: the save dialog, the file, then the window closes.
    {
        AppHarness h(preset_atwood());
        h.settle();
        delete_a_body(h);
        const Scene edited = asked(h);
        h.dialogs->answer(dir + "/kept");
        EXPECT_TRUE(answer(h, "Save"));
        ASSERT_EQ(h.dialogs->asked.size(), 1u);
        EXPECT_EQ(h.dialogs->asked[0].title, "Save Physics Preset");
        Result<Scene> back = read_preset_file(read_text(dir + "/kept.kinx"));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value().bodies.size(), edited.bodies.size());
    }
    // A save that fails, or whose dialog is cancelled, keeps the window open with the error, and what it
    // holds; the next close asks again.
    {
        AppHarness h(preset_atwood());
        h.settle();
        delete_a_body(h);
        const Scene edited = asked(h);
        h.dialogs->answer(dir + "/no/such/folder/x.kinx");
        EXPECT_FALSE(answer(h, "Save"));
        EXPECT_EQ(status_of(h).rfind("Save error: ", 0), 0u) << status_of(h);
        h.settle();
        EXPECT_FALSE(h.ui.context().close_requested());
        EXPECT_NE(h.last().widget(gui::WidgetKind::Label, status_of(h)), nullptr) << "the error shows";
        EXPECT_EQ(h.app->doc.scene, edited);
        asked(h);
        h.dialogs->cancel();
        EXPECT_FALSE(answer(h, "Save"));
        h.settle();
        EXPECT_FALSE(h.ui.context().close_requested());
        EXPECT_EQ(h.app->doc.scene, edited);
        EXPECT_EQ(h.dialogs->asked.size(), 2u);
    }
}

// Edits of every kind count, and so does one undone after a save (the scene is no longer what was saved).
TEST(CloseRequest, EveryKindOfEditCountsAsUnsaved) {
    const std::string dir = folder("close_edits");
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> edit;
    };
    const Case cases[] = {
        {"a body deleted", delete_a_body},
        {"a ball drawn",
         [](AppHarness& h) {
             h.key(gui::Key::C);
             h.drag({600.0f, 300.0f}, {640.0f, 300.0f});
         }},
        {"the gravity set to the Moon's in the Inspector", [](AppHarness& h) { h.click("Moon 1.62"); }},
        {"the density for new shapes set in the Inspector", [](AppHarness& h) { h.click("Steel 7.8"); }},
        {"the title typed in the Inspector",
         [](AppHarness& h) {
             const gui::WidgetRecord* title = h.last().widgets_of(gui::WidgetKind::TextField).at(0);
             h.record = &h.ui.click(h.update(), title->rect.center());
             h.type(" 2");
             h.key(gui::Key::Enter);
         }},
        {"saved, then undone",
         [&](AppHarness& h) {
             delete_a_body(h);
             h.dialogs->answer(dir + "/undone.kinx");
             h.key(gui::Key::S, {.ctrl = true});
             h.key(gui::Key::Z, {.ctrl = true});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness h(preset_atwood());
        h.settle();
        const Scene before = h.app->doc.scene;
        c.edit(h);
        if (std::string(c.what) != "saved, then undone") {
            ASSERT_NE(h.app->doc.scene, before) << "no edit";
        }
        EXPECT_FALSE(ask_to_close(h));
        h.settle();
        EXPECT_NE(prompt_button(h.last(), "Discard"), nullptr);
    }
}

// A key and the close that come so close together that one frame takes both: the edit counts.
TEST(CloseRequest, AnEditInTheFrameOfTheCloseCounts) {
    AppHarness h(preset_atwood());
    h.settle();
    h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies.at(0).id};
    gui::FrameInput in = gui::with_key(h.ui.next_input(), gui::Key::Delete);
    in.close_requested = true;
    h.record = &h.ui.frame(h.update(), in);
    EXPECT_FALSE(h.ui.context().close_requested());
    h.settle();
    EXPECT_NE(prompt_button(h.last(), "Discard"), nullptr);
}

// --- Another scene over unsaved changes --------------------------------------------------------------

// The three ways to put another scene in place of the live one, as a person asks for them.
struct SceneSwitch {
    const char* what;
    std::function<void(AppHarness&)> ask;
    std::string question;  // the question's last line
    std::string name;      // the name of the scene that comes in
};

std::vector<SceneSwitch> scene_switches(const std::string& file) {
    const std::string springs(preset_title(find_preset("springs")));
    return {
        {"a preset from the menu",
         [springs](AppHarness& h) {
             h.click("Atwood Machine");
             h.settle();
             const gui::WidgetRecord* entry = h.last().widget(gui::WidgetKind::Selectable, springs);
             ASSERT_NE(entry, nullptr) << "the preset menu did not open";
             h.record = &h.ui.click(h.update(), entry->rect.center());
         },
         "Save them before loading “" + springs + "”?", springs},
        {"New", [](AppHarness& h) { h.click("New"); }, "Save them before starting a new scene?",
         blank_scene().name},
        {"Ctrl+O",
         [file](AppHarness& h) {
             h.dialogs->answer(file);
             h.key(gui::Key::O, {.ctrl = true});
         },
         "Save them before opening another scene?", preset_springs().name},
        {"the Open button",
         [file](AppHarness& h) {
             h.dialogs->answer(file);
             h.click("Open");
         },
         "Save them before opening another scene?", preset_springs().name},
    };
}

// A preset, New or Open over a change no save wrote asks as closing does. Cancel (and Escape) leave the
// scene and its whole history as they were; Discard lets the other scene in; Save writes the file first, and
// a save cancelled in its dialog lets nothing in. Whatever came in, one undo brings the work back.
TEST(ReplaceQuestion, APresetNewOrOpenOverUnsavedChangesAsksFirst) {
    const std::string dir = folder("replace");
    const std::string file = dir + "/springs.kinx";
    write_text(file, write_preset_file(preset_springs()).value());
    const std::vector<SceneSwitch> switches = scene_switches(file);
    for (std::size_t n = 0; n < switches.size(); ++n) {
        const SceneSwitch& sw = switches[n];
        SCOPED_TRACE(sw.what);
        const auto edited_app = [&](AppHarness& h) {
            h.settle();
            delete_a_body(h);
            delete_a_body(h);
            h.key(gui::Key::Z, {.ctrl = true});  // one step on each stack
            h.settle();
        };
        const auto opened = [&](AppHarness& h) { return h.dialogs->asked.size(); };
        for (const char* refusal : {"Cancel", "Escape"}) {
            SCOPED_TRACE(refusal);
            AppHarness h(preset_atwood());
            edited_app(h);
            const Scene edited = h.app->doc.scene;
            const SceneHistory history = h.app->doc.history;
            sw.ask(h);
            h.settle();
            EXPECT_EQ(h.app->doc.scene, edited) << "replaced before the answer";
            EXPECT_NE(h.last().widget(gui::WidgetKind::Label, "This scene has changes that are not saved."),
                      nullptr);
            EXPECT_NE(h.last().widget(gui::WidgetKind::Label, sw.question), nullptr) << sw.question;
            EXPECT_EQ(opened(h), 0u) << "the open dialog came before the answer";
            if (std::string(refusal) == "Cancel") {
                answer_question(h, "Cancel");
            } else {
                h.key(gui::Key::Escape);
            }
            h.settle();
            EXPECT_EQ(prompt_button(h.last(), "Cancel"), nullptr);
            EXPECT_EQ(h.app->doc.scene, edited);
            EXPECT_EQ(h.app->doc.history.undo_depth(), history.undo_depth());
            EXPECT_EQ(h.app->doc.history.redo_depth(), history.redo_depth());
            EXPECT_EQ(opened(h), 0u);
            Scene redone = edited, undone = edited;
            SceneHistory a = history, b = history;
            a.redo(redone);
            b.undo(undone);
            h.key(gui::Key::Y, {.ctrl = true});
            EXPECT_EQ(h.app->doc.scene, redone) << "the redo step stayed";
            h.key(gui::Key::Z, {.ctrl = true});
            h.key(gui::Key::Z, {.ctrl = true});
            EXPECT_EQ(h.app->doc.scene, undone) << "the undo step stayed";
        }
        {
            SCOPED_TRACE("Discard");
            AppHarness h(preset_atwood());
            edited_app(h);
            const Scene edited = h.app->doc.scene;
            sw.ask(h);
            answer_question(h, "Discard");
            h.settle();
            EXPECT_EQ(h.app->doc.scene.name, sw.name);
            h.key(gui::Key::Z, {.ctrl = true});
            EXPECT_EQ(h.app->doc.scene, edited) << "one undo brings the work back";
        }
        {
            SCOPED_TRACE("Save");
            AppHarness h(preset_atwood());
            edited_app(h);
            const Scene edited = h.app->doc.scene;
            const std::string kept = dir + "/kept_" + std::to_string(n) + ".kinx";
            sw.ask(h);
            // The save dialog answers first; an open asks its own dialog after that.
            h.dialogs->answers.push_front(std::optional<std::string>(kept));
            answer_question(h, "Save");
            h.settle();
            ASSERT_FALSE(h.dialogs->asked.empty());
            EXPECT_EQ(h.dialogs->asked[0].title, "Save Physics Preset");
            Result<Scene> back = read_preset_file(read_text(kept));
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back.value().bodies.size(), edited.bodies.size());
            EXPECT_EQ(h.app->doc.scene.name, sw.name);
            EXPECT_TRUE(ask_to_close(h)) << "nothing unsaved once the other scene is in";
        }
        {
            SCOPED_TRACE("Save, its dialog cancelled");
            AppHarness h(preset_atwood());
            edited_app(h);
            const Scene edited = h.app->doc.scene;
            sw.ask(h);
            h.dialogs->answers.push_front(std::optional<std::string>());
            answer_question(h, "Save");
            h.settle();
            EXPECT_EQ(h.app->doc.scene, edited);
            EXPECT_EQ(h.dialogs->asked.size(), 1u) << "only the save dialog";
            EXPECT_EQ(prompt_button(h.last(), "Save"), nullptr);
        }
    }
}

// With nothing unsaved the other scene comes in at once; so it does after a save.
TEST(ReplaceQuestion, NothingUnsavedNoQuestion) {
    const std::string dir = folder("replace_clean");
    const std::string file = dir + "/springs.kinx";
    write_text(file, write_preset_file(preset_springs()).value());
    for (const SceneSwitch& sw : scene_switches(file)) {
        SCOPED_TRACE(sw.what);
        AppHarness h(preset_atwood());
        h.settle();
        delete_a_body(h);
        h.dialogs->answer(dir + "/saved.kinx");
        h.key(gui::Key::S, {.ctrl = true});
        sw.ask(h);
        h.settle();
        EXPECT_EQ(h.app->doc.scene.name, sw.name);
        EXPECT_EQ(prompt_button(h.last(), "Save"), nullptr);
    }
}

// While the question is up, only it takes keys and clicks: on the canvas no key, click, drag or wheel
// acts, nor on the Circuit Lab's screen, and a drag held when it came ends there.
TEST(ReplaceQuestion, OnlyTheQuestionTakesKeysAndClicks) {
    {
        test::CanvasHarness h(preset_atwood());
        h.settle();
        h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
        const gui::Point body = h.screen_of(h.app->doc.scene.bodies.back().pos);
        h.move(body);
        h.press(body);
        h.move(body + gui::Point{30.0f, 0.0f});  // a drag that took its undo step
        ASSERT_EQ(h.app->doc.history.undo_depth(), 1u);
        EXPECT_FALSE(ask_to_close(h));
        h.settle();
        const Scene asked = h.app->doc.scene;
        const Camera camera = h.app->view.camera;
        h.move(body + gui::Point{90.0f, 40.0f});
        h.release(body + gui::Point{90.0f, 40.0f});
        for (const gui::Key k : {gui::Key::Delete, gui::Key::Space, gui::Key::Period, gui::Key::B,
                                 gui::Key::G, gui::Key::Home, gui::Key::F1})
            h.key(k);
        h.key(gui::Key::Z, {.ctrl = true});
        h.key(gui::Key::D, {.ctrl = true});
        h.key(gui::Key::R, {.ctrl = true});
        h.drag({500.0f, 400.0f}, {560.0f, 460.0f});
        h.drag({500.0f, 400.0f}, {560.0f, 460.0f}, gui::PointerButton::Secondary);
        gui::FrameInput wheel = gui::with_pointer(h.ui.next_input(), {500.0f, 400.0f});
        wheel.wheel = {0.0f, 240.0f};
        h.record = &h.ui.frame(h.update(), wheel);
        h.click("New");
        h.settle();
        EXPECT_EQ(h.app->doc.scene, asked);
        EXPECT_EQ(h.app->doc.history.undo_depth(), 1u);
        EXPECT_FALSE(h.app->run.playing);
        EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
        EXPECT_EQ(h.app->tools.tool, Tool::Select);
        EXPECT_FALSE(h.app->view.show_drawer);
        EXPECT_FALSE(h.app->shell.show_shortcuts);
        EXPECT_EQ(h.app->view.camera.centre, camera.centre);
        EXPECT_EQ(h.app->view.camera.scale, camera.scale);
        EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
        answer_question(h, "Cancel");
        h.settle();
        h.key(gui::Key::G);
        EXPECT_TRUE(h.app->view.show_drawer) << "the keys are the window's again";
    }
    {
        AppHarness h(preset_atwood());
        h.settle();
        h.click("⚡ Circuit Lab");
        h.settle();
        lab::CircuitLabEditor& lab = h.app->lab;
        ASSERT_FALSE(lab.schematic.components.empty());
        lab.selected_component = lab.schematic.components[0].id;
        h.key(gui::Key::R);  // an edit of the Lab's, so that closing asks
        const CircuitSchematic turned = lab.schematic;
        EXPECT_FALSE(ask_to_close(h));
        h.settle();
        for (const gui::Key k : {gui::Key::Delete, gui::Key::Backspace, gui::Key::R}) h.key(k);
        h.key(gui::Key::Z, {.ctrl = true});
        h.click("Templates ▾");
        h.settle();
        // The live solve goes on charging and discharging; the parts and their places stay.
        ASSERT_EQ(lab.schematic.components.size(), turned.components.size());
        EXPECT_EQ(lab.schematic.wires, turned.wires);
        for (std::size_t i = 0; i < turned.components.size(); ++i) {
            EXPECT_EQ(lab.schematic.components[i].rot, turned.components[i].rot);
            EXPECT_EQ(lab.schematic.components[i].gx, turned.components[i].gx);
        }
        EXPECT_EQ(lab.selected_component, lab.schematic.components[0].id);
        EXPECT_EQ(h.last().widget(gui::WidgetKind::Selectable, "Blank Schematic"), nullptr)
            << "the template list opened";
        EXPECT_NE(prompt_button(h.last(), "Save"), nullptr);
    }
}

// Edits in the Circuit Lab that no import took into the scene are unsaved work: closing asks, names them,
// and Save imports them into the scene before it writes the file. The Lab's live solve (a battery
// charging), a template and an import are no such work.
TEST(CloseRequest, LabEditsNotImportedAreUnsavedWork) {
    const std::string dir = folder("close_lab");
    const auto in_lab = [](AppHarness& h) {
        h.settle();
        h.click("⚡ Circuit Lab");
        h.settle();
    };
    const auto edit_lab = [](AppHarness& h) {
        lab::CircuitLabEditor& lab = h.app->lab;
        lab.selected_component = lab.schematic.components.at(0).id;
        h.key(gui::Key::Delete);
    };
    const char* lab_line = "The Circuit Lab has edits that are not imported into the scene.";
    {
        SCOPED_TRACE("the live solve and a template");
        AppHarness h(preset_atwood());
        in_lab(h);
        h.click("Templates ▾");
        h.settle();
        h.click("Solar + Diode + Battery");
        for (int i = 0; i < 120; ++i) h.frame();  // the battery charges
        EXPECT_TRUE(ask_to_close(h));
    }
    {
        SCOPED_TRACE("an edit, then Discard");
        AppHarness h(preset_atwood());
        in_lab(h);
        const std::size_t parts = h.app->lab.schematic.components.size();
        edit_lab(h);
        ASSERT_EQ(h.app->lab.schematic.components.size(), parts - 1);
        EXPECT_FALSE(ask_to_close(h));
        h.settle();
        EXPECT_NE(h.last().widget(gui::WidgetKind::Label, lab_line), nullptr);
        EXPECT_EQ(h.last().widget(gui::WidgetKind::Label, "This scene has changes that are not saved."),
                  nullptr);
        EXPECT_NE(
            h.last().widget(gui::WidgetKind::Label, "Save imports the Lab's circuit into the scene first."),
            nullptr);
        answer_question(h, "Discard");
        EXPECT_TRUE(h.ui.context().close_requested());
        EXPECT_TRUE(h.dialogs->asked.empty());
    }
    {
        SCOPED_TRACE("an edit, then Save");
        AppHarness h(preset_atwood());
        in_lab(h);
        edit_lab(h);
        const std::size_t parts = h.app->lab.schematic.components.size();
        EXPECT_FALSE(ask_to_close(h));
        h.dialogs->answer(dir + "/with_box.kinx");
        answer_question(h, "Save");
        EXPECT_TRUE(h.ui.context().close_requested());
        Result<Scene> back = read_preset_file(read_text(dir + "/with_box.kinx"));
        ASSERT_TRUE(back.ok()) << back.error();
        ASSERT_EQ(back.value().circuits.size(), 1u);
        EXPECT_EQ(back.value().circuits[0].schematic.components.size(), parts);
    }
    {
        SCOPED_TRACE("an edit imported and saved; a template over an edit, undone");
        AppHarness h(preset_atwood());
        in_lab(h);
        edit_lab(h);
        h.click("📥 Import Box to Physics");
        h.dialogs->answer(dir + "/imported.kinx");
        h.key(gui::Key::S, {.ctrl = true});
        EXPECT_TRUE(ask_to_close(h)) << "the import took the edit";
        in_lab(h);
        edit_lab(h);
        h.click("Templates ▾");
        h.settle();
        h.click("Solar + Diode + Battery");
        h.settle();
        EXPECT_TRUE(ask_to_close(h)) << "a template is no edit";
        h.key(gui::Key::Z, {.ctrl = true});  // the template load taken back: the edit is there again
        EXPECT_FALSE(ask_to_close(h));
        h.settle();
        EXPECT_NE(h.last().widget(gui::WidgetKind::Label, lab_line), nullptr);
    }
}

TEST(Updates, MessagesBecomeStatesAndEndTheChannel) {
    AppHarness h;
    EXPECT_EQ(*h.checks_started, 1);
    EXPECT_TRUE(std::holds_alternative<UpdateChecking>(h.app->shell.update_state));
    (*h.check_sender)->send(UpdateMessage{UpdateMessage::Available{release("0.15.0")}});
    h.frame();
    ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(h.app->shell.update_state));
    EXPECT_EQ(h.app->shell.status.text, "Update v0.15.0 available on GitHub");
    EXPECT_FALSE(h.app->shell.update_receiver.has_value());
    h.frame();
    EXPECT_NE(h.last().widget("⬇ Update v0.15.0"), nullptr);

    // An installation: progress, then the result, both in one frame.
    h.app->shell.update_receiver = h.app->services.start_download(release("0.15.0"));
    (*h.check_sender)->send(UpdateMessage{UpdateMessage::Progress{500, 1000}});
    h.frame();
    EXPECT_TRUE(std::holds_alternative<UpdateDownloading>(h.app->shell.update_state));
    EXPECT_TRUE(h.app->shell.update_receiver.has_value());
    (*h.check_sender)->send(UpdateMessage{UpdateMessage::Progress{1000, 1000}});
    (*h.check_sender)
        ->send(UpdateMessage{UpdateMessage::Finished{InstalledUpdate{"0.15.0", "/opt/kinora-physics"}}});
    h.frame();
    ASSERT_TRUE(std::holds_alternative<UpdateInstalled>(h.app->shell.update_state));
    EXPECT_EQ(h.app->shell.status.text, "Updated to v0.15.0 — ready to restart");
    EXPECT_FALSE(h.app->shell.update_receiver.has_value());
    h.frame();
    EXPECT_NE(h.last().widget("↻ Restart v0.15.0"), nullptr);
}

TEST(Updates, AWorkerThatEndsSilentlyIsAnErrorNotCheckingForEver) {
    AppHarness h;
    h.frame();
    EXPECT_TRUE(std::holds_alternative<UpdateChecking>(h.app->shell.update_state));
    EXPECT_TRUE(h.app->shell.update_receiver.has_value());  // still running: keep polling
    h.check_sender->reset();
    h.frame();
    ASSERT_TRUE(std::holds_alternative<UpdateError>(h.app->shell.update_state));
    EXPECT_FALSE(h.app->shell.update_receiver.has_value());
    // The toolbar's button starts a new check from the error state, and none while checking.
    h.frame();
    h.click("↻");
    EXPECT_EQ(*h.checks_started, 2);
    EXPECT_TRUE(h.app->shell.show_updater);
    h.frame();
    h.click("↻");
    EXPECT_EQ(*h.checks_started, 2);
}

TEST(Updates, RestartRelaunchesTheInstalledProgramAndCloses) {
    AppHarness h;
    h.app->shell.update_receiver.reset();
    h.app->shell.update_state = UpdateInstalled{"0.15.0", "/opt/kinora-physics"};
    h.app->shell.show_updater = true;
    h.settle();
    const gui::WidgetRecord* restart = nullptr;
    for (const gui::WidgetRecord* w : h.last().widgets_of(gui::WidgetKind::Button))
        if (w->text == "↻ Restart Now" && w->id.find("About") != std::string::npos) restart = w;
    ASSERT_NE(restart, nullptr);
    h.ui.click(h.update(), restart->rect.center());
    ASSERT_EQ(h.relaunched->size(), 1u);
    EXPECT_EQ((*h.relaunched)[0], "/opt/kinora-physics");
    EXPECT_TRUE(h.ui.context().close_requested());
}

// With the switch set the window's start-up check never reaches the release service: the answer is the
// error at once, and the updater window shows it.
TEST(Updates, TheSwitchKeepsTheDesktopCheckOffTheNetwork) {
    setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
    ClassicServices services = desktop_services();
    UpdateReceiver receiver = services.start_check();
    unsetenv("KINORA_NO_UPDATE_CHECK");
    const std::vector<UpdateMessage> messages = receiver.take_all();
    ASSERT_EQ(messages.size(), 1u);
    const auto* error = std::get_if<UpdateMessage::Error>(&messages[0].value);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->text.find("KINORA_NO_UPDATE_CHECK"), std::string::npos) << error->text;
}

TEST(Updates, TheDesktopRelaunchComesBackInThisGui) {
    // A stand-in program that writes down its arguments.
    const std::string dir = folder("relaunch");
    const std::string record = dir + "/args.txt";
    const std::string program = dir + "/kinora-physics";
    write_text(program, "#!/bin/sh\necho \"$#:$*\" > '" + record + ".tmp' && mv '" + record + ".tmp' '" +
                            record + "'\n");
    chmod(program.c_str(), 0755);
    const Status started = desktop_services().relaunch(program);
    ASSERT_TRUE(started.ok()) << started.error();
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(read_text(record), "1:--classic-gui\n");
}

}  // namespace
}  // namespace kinora::classic
