// The keyboard reference and the updater window in headless frames: the fifteen rows, every update state
// fed through the channel with its text and its colour on the screen, the buttons that start checks,
// downloads and the restart, the links (Release notes only ever opens the release host), and one real
// check against the loopback release service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/classic_app.h"
#include "app/release_links.h"
#include "app_fixture.h"
#include "presets/builders.h"
#include "support/release_server.h"
#include "support/screen_colours.h"
#include "support/window_deadlines.h"
#include "updater/update_workers.h"

namespace kinora::classic {
namespace {

using gui::WidgetKind;
using gui::WidgetRecord;
using test::AppHarness;

// The title does double duty: tests look the window up by it, and in_window searches for it inside
// widget ids. It must match the window's title character for character.
constexpr const char* kShortcutsTitle = "Keyboard Shortcuts & Controls";
constexpr const char* kUpdaterTitle = "Kinora Physics — About & Updates";

// The widgets drawn inside the window of this title, in drawing order.
std::vector<const WidgetRecord*> in_window(const gui::FrameRecord& rec, const std::string& title,
                                           WidgetKind kind) {
    // The pointers refer into rec.widgets and the caller owns nothing. They hold only as long as
    // that record is neither changed nor destroyed.
    std::vector<const WidgetRecord*> out;
    // A widget counts as inside the window when its id contains the title, so this relies on ids
    // that carry the title of the window around them. A kind or title that matches nothing gives
    // an empty list.
    for (const WidgetRecord& w : rec.widgets)
        if (w.kind == kind && w.id.find(title) != std::string::npos) out.push_back(&w);
    return out;
}

// Returns the first widget in drawing order whose text equals `text` exactly, or null when there
// is none. Callers that go on to use the rectangle need an ASSERT on the result first.
const WidgetRecord* in_window(const gui::FrameRecord& rec, const std::string& title, WidgetKind kind,
                              const std::string& text) {
    for (const WidgetRecord* w : in_window(rec, title, kind))
        if (w->text == text) return w;
    return nullptr;
}

// Takes the window through closed, open by F1, closed by F1 and open by "?", settling after each
// input because the checks read the last frame's record. The rows are then compared while the
// window is still open.
TEST(ShortcutsWindow, F1AndQuestionMarkToggleItAndItListsTheFifteenRowsInOrder) {
    AppHarness h;
    h.settle();
    EXPECT_EQ(h.last().widget(WidgetKind::Window, kShortcutsTitle), nullptr);
    h.key(gui::Key::F1);
    h.settle();
    ASSERT_NE(h.last().widget(WidgetKind::Window, kShortcutsTitle), nullptr);
    h.key(gui::Key::F1);
    h.settle();
    EXPECT_EQ(h.last().widget(WidgetKind::Window, kShortcutsTitle), nullptr);
    h.type("?");
    h.settle();
    ASSERT_NE(h.last().widget(WidgetKind::Window, kShortcutsTitle), nullptr);

    const std::pair<const char*, const char*> rows[] = {
        {"Space", "Play / Pause simulation"},
        {". (Period)", "Step forward 1/60 s"},
        {"Ctrl + R", "Reset to initial drawn state"},
        {"Ctrl + D", "Duplicate selected body"},
        {"Delete / Backspace", "Delete selected element"},
        {"Ctrl + Z / Ctrl + Y", "Undo / Redo"},
        {"Ctrl + S / Ctrl + O", "Save / Open JSON scene"},
        {"G", "Toggle telemetry & phase-space drawer"},
        {"0 / Home", "Auto-fit camera to scene"},
        {"V / M", "Select & Handles / Ruler & Protractor"},
        {"B / C / R / W / O / K / T / P / U / E",
         "Block / Ball / Ramp / Wall / Poly / Cog / Wheel / Pulley / Water / Electric"},
        {"S / L / N / D / H / F / I", "Spring / Cable / Belt / Rod / Pin / Force / Launch v0"},
        {"Enter / Backspace (Poly)", "Finish / Undo point while drawing custom polygon"},
        {"Right-Click Body", "Quick material & body context menu"},
        {"Middle / Right-Drag", "Pan camera · Scroll wheel to zoom"},
    };
    // Each row draws its key label first and its description second, so row i has its key at 2 * i
    // and its description at 2 * i + 1; row 14 uses 28 and 29. The ASSERT on 30 labels keeps the
    // loops below from reading past the end.
    const auto labels = in_window(h.last(), kShortcutsTitle, WidgetKind::Label);
    ASSERT_EQ(labels.size(), 30u);
    // The widest key decides where the second column starts. The gap is therefore measured from
    // this common right edge, not from each row's own key, which may be much shorter.
    float key_right = 0.0f;
    for (size_t i = 0; i < 15; ++i) key_right = std::max(key_right, labels[2 * i]->rect.right);
    for (size_t i = 0; i < 15; ++i) {
        const WidgetRecord& key = *labels[2 * i];
        const WidgetRecord& text = *labels[2 * i + 1];
        EXPECT_EQ(key.text, rows[i].first);
        EXPECT_EQ(text.text, rows[i].second);
        // Keys in the monospace face, so that they line up; descriptions in the body face.
        EXPECT_NEAR(key.rect.width(), h.ui.context().text_size(key.text, gui::kMonospaceFont).x, 1.0f);
        EXPECT_NEAR(text.rect.width(), h.ui.context().text_size(text.text, gui::kBodyFont).x, 1.0f);
        // Two columns 18 points apart; 4 points between rows.
        EXPECT_NEAR(text.rect.left - key_right, 18.0f, 1.0f) << key.text;
        EXPECT_EQ(key.rect.left, labels[0]->rect.left);
        // The first row has no row above it. From the second on, 2 * i - 2 is the previous key:
        // for i = 1 that is label 0.
        if (i > 0) {
            EXPECT_NEAR(key.rect.top - labels[2 * i - 2]->rect.bottom, 4.0f, 1.0f) << key.text;
        }
    }
    // The toolbar's "?" closes it again; the window's own close button clears the flag too.
    h.click("?");
    EXPECT_FALSE(h.app->shell.show_shortcuts);
}

// Builds the release the cases announce. The window's heading joins the title and the version, so
// release("0.15.0") reads "Spring release (v0.15.0)". Tests that need another size or page change
// the field before sending it.
UpdateInfo release(const std::string& version, const std::string& body = "") {
    UpdateInfo info;
    info.version = version;
    info.tag_name = "v" + version;
    info.title = "Spring release";
    info.body = body;
    info.html_url = "https://github.com/corvane/kinora-physics/releases/tag/v" + version;
    info.size = 2 * 1048576;
    return info;
}

// The message only waits in the channel here. It reaches the update state when a later frame takes
// it, so frames must run between sending and checking.
void send(AppHarness& h, UpdateMessage m) { (*h.check_sender)->send(std::move(m)); }

// The updater window open, after the frames have taken what the channel holds.
const gui::FrameRecord& open_updater(AppHarness& h) {
    h.app->shell.show_updater = true;
    return h.settle();
}

// Looks for the colour within the label's rectangle in the frame drawn last, so no frame may run
// between the two lookups. A missing label adds its own failure naming the text, which tells it
// apart from a label in the wrong colour.
bool label_in_colour(AppHarness& h, const std::string& text, gui::UnmultipliedRgba colour) {
    const WidgetRecord* w = in_window(h.last(), kUpdaterTitle, WidgetKind::Label, text);
    if (!w) {
        ADD_FAILURE() << "no label " << text;
        return false;
    }
    return test::draws_colour_in(h.ui.drawn(), w->rect, colour);
}

TEST(UpdaterWindow, HeaderAndAboutLines) {
    AppHarness h;
    open_updater(h);
    ASSERT_NE(h.last().widget(WidgetKind::Window, kUpdaterTitle), nullptr);
    const WidgetRecord* window = h.last().widget(WidgetKind::Window, kUpdaterTitle);
    EXPECT_NEAR(window->rect.width(), 390.0f, 1.0f);
    // The version is spelled out here and again in the "up to date" case below, so both have to
    // change together with the version the window shows.
    for (const char* text : {"Kinora Physics", "Version v0.14.2", "GitHub Auto-Updater"})
        EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::Label, text), nullptr) << text;
    const WidgetRecord* link =
        in_window(h.last(), kUpdaterTitle, WidgetKind::Hyperlink, "github.com/corvane/kinora-physics");
    ASSERT_NE(link, nullptr);
    // The link's text has no scheme while the opened address does, so the address is read from the
    // context's list of opened URLs after the click.
    h.ui.click(h.update(), link->rect.center());
    ASSERT_FALSE(h.ui.context().opened_urls().empty());
    EXPECT_EQ(h.ui.context().opened_urls().back(), "https://github.com/corvane/kinora-physics");
}

// Each case gets a fresh harness, which begins in the checking state because its start-up check
// has not answered. The case's messages then move it to the state under test, and nothing carries
// over from one case to the next.
TEST(UpdaterWindow, EveryStateShowsItsTextInItsColour) {
    const gui::UnmultipliedRgba green = test::opaque_colour(34, 197, 94),
                                orange = test::opaque_colour(249, 115, 22),
                                red = test::opaque_colour(239, 68, 68);
    struct Case {
        const char* name;
        std::vector<UpdateMessage> messages;
        const char* text;              // a label, or a progress bar's text when `bar`
        gui::UnmultipliedRgba colour;  // transparent: the theme's text colour
        bool bar = false;
        bool check_enabled = true;
        const char* button = nullptr;
    };
    // Sizes are shown in units of 1048576 bytes with two decimals: 524288 of 2097152 reads 0.50 /
    // 2.00. A total of 0 means unknown and drops the second number, so 3 * 524288 reads 1.50
    // alone. Received bytes above the total are shown as they are, 3.00 / 1.00.
    const Case cases[] = {
        {"checking", {}, "Checking GitHub releases...", {}, false, false},
        {"up to date", {UpdateMessage{UpdateMessage::UpToDate{}}}, "You are up to date (v0.14.2).", green},
        {"available",
         {UpdateMessage{UpdateMessage::Available{release("0.15.0", "Faster belts.")}}},
         "New release available: Spring release (v0.15.0)",
         orange,
         false,
         true,
         "⬇ Download & Install v0.15.0"},
        {"error",
         {UpdateMessage{UpdateMessage::Error{"Update check failed: no route"}}},
         "Update check failed: no route",
         red},
        {"downloading",
         {UpdateMessage{UpdateMessage::Progress{524288, 2097152}}},
         "Downloading update: 0.50 / 2.00 MB",
         {},
         true,
         false},
        {"downloading, size unknown",
         {UpdateMessage{UpdateMessage::Progress{3 * 524288, 0}}},
         "Downloading update: 1.50 MB",
         {},
         true,
         false},
        {"downloading more than announced",
         {UpdateMessage{UpdateMessage::Progress{3 * 1048576, 1048576}}},
         "Downloading update: 3.00 / 1.00 MB",
         {},
         true,
         false},
        {"installed",
         {UpdateMessage{UpdateMessage::Progress{1, 1}},
          UpdateMessage{UpdateMessage::Finished{InstalledUpdate{"0.15.0", "/opt/kinora-physics"}}}},
         "Installed Kinora Physics v0.15.0.",
         green,
         false,
         true,
         "↻ Restart Now"},
        {"failed installation",
         {UpdateMessage{UpdateMessage::Finished{make_error("Signature mismatch")}}},
         "Signature mismatch",
         red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        for (const UpdateMessage& m : c.messages) send(h, m);
        open_updater(h);
        // The table picks the check: a progress bar is found by its text, a label with an opaque
        // colour must also be drawn in that colour, and a colour left as {} has alpha 0, so only
        // the label's presence counts.
        if (c.bar) {
            EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::ProgressBar, c.text), nullptr);
        } else if (c.colour.a != 0) {
            EXPECT_TRUE(label_in_colour(h, c.text, c.colour));
        } else {
            EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::Label, c.text), nullptr);
        }
        const WidgetRecord* check =
            in_window(h.last(), kUpdaterTitle, WidgetKind::Button, "Check for Updates");
        // The button must exist in every state, even when disabled, and its rectangle is needed
        // for the click below.
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->enabled, c.check_enabled);
        EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::Button, "Close"), nullptr);
        if (c.button) {
            EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::Button, c.button), nullptr);
        }
        const bool spinner = !in_window(h.last(), kUpdaterTitle, WidgetKind::Spinner).empty();
        // The spinner is tied to the case's name, so renaming "checking" in the table breaks this
        // line. The std::string makes it compare characters, not pointers.
        EXPECT_EQ(spinner, std::string(c.name) == "checking");
        // A disabled check button starts nothing when clicked.
        const int before = *h.checks_started;
        h.ui.click(h.update(), check->rect.center());
        // The count is compared with its value before the click because the start-up check is
        // already in it. An enabled button adds one and a disabled one adds nothing.
        EXPECT_EQ(*h.checks_started, before + (c.check_enabled ? 1 : 0));
    }
}

TEST(UpdaterWindow, ReleaseNotesShowOnlyWhenThereAreAny) {
    AppHarness h;
    send(h, UpdateMessage{UpdateMessage::Available{release("0.15.0", "Faster belts.\nFixed the ramps.")}});
    open_updater(h);
    EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::Label, "Faster belts.\nFixed the ramps."),
              nullptr);
    // With an empty body the notes disappear, but the link to the release page stays.
    AppHarness bare;
    send(bare, UpdateMessage{UpdateMessage::Available{release("0.15.0")}});
    open_updater(bare);
    for (const WidgetRecord* w : in_window(bare.last(), kUpdaterTitle, WidgetKind::Label))
        EXPECT_EQ(w->text.find("belts"), std::string::npos);
    EXPECT_NE(in_window(bare.last(), kUpdaterTitle, WidgetKind::Hyperlink, "Release notes"), nullptr);

    // Long notes scroll within 110 points: the download row stays close under the heading.
    std::string notes;
    // Forty lines are far taller than the scroll area, so without a height limit the download
    // button would be pushed well below the range checked at the end.
    for (int i = 1; i <= 40; ++i) notes += "Line " + std::to_string(i) + " of the notes.\n";
    AppHarness tall;
    send(tall, UpdateMessage{UpdateMessage::Available{release("0.15.0", notes)}});
    open_updater(tall);
    const WidgetRecord* heading = in_window(tall.last(), kUpdaterTitle, WidgetKind::Label,
                                            "New release available: Spring release (v0.15.0)");
    const WidgetRecord* download =
        in_window(tall.last(), kUpdaterTitle, WidgetKind::Button, "⬇ Download & Install v0.15.0");
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(download, nullptr);
    const float spacing = tall.ui.context().style().spacing.item_spacing.y;
    // One item spacing lies above the notes and one below, and taking both away leaves the height
    // of the notes area. With a spacing of 5, a heading ending at 200 and a button starting at 320
    // give 320 - 200 - 10 = 110. The lower bound shows that long notes fill the area, and the
    // upper one allows half a point for rounding.
    const float gap = download->rect.top - heading->rect.bottom - 2.0f * spacing;
    EXPECT_GT(gap, 100.0f);
    EXPECT_LE(gap, 110.5f);
}

TEST(UpdaterWindow, DownloadRestartAndANewCheckFromInstalled) {
    AppHarness h;
    UpdateInfo info = release("0.15.0");
    info.size = 0;  // the service named no size
    send(h, UpdateMessage{UpdateMessage::Available{info}});
    open_updater(h);
    h.click("⬇ Download & Install v0.15.0");
    // Read before any further settling: the click itself must move the state to downloading,
    // without waiting for a first progress message. The announced size of 0 is carried over as the
    // total, which is why the bar below shows no second number.
    ASSERT_TRUE(std::holds_alternative<UpdateDownloading>(h.app->shell.update_state));
    EXPECT_EQ(std::get<UpdateDownloading>(h.app->shell.update_state).total, 0u);
    h.settle();
    EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::ProgressBar, "Downloading update: 0.00 MB"),
              nullptr);

    // Closing the window leaves the download running; its end still reaches the app.
    h.click("Close");
    EXPECT_FALSE(h.app->shell.show_updater);
    // Sent while the window is closed, so the app has to take messages in frames that do not draw
    // the updater. The status text and the toolbar's restart button prove that it did.
    send(h, UpdateMessage{UpdateMessage::Progress{100, 0}});
    send(h, UpdateMessage{UpdateMessage::Finished{InstalledUpdate{"0.15.0", "/opt/kinora-physics"}}});
    h.settle();
    EXPECT_EQ(h.app->shell.status.text, "Updated to v0.15.0 — ready to restart");
    EXPECT_NE(h.last().widget("↻ Restart v0.15.0"), nullptr);

    // In Installed a new check may start; the restart offer leaves the window and the toolbar.
    open_updater(h);
    h.click("Check for Updates");
    // Two checks: the one at start-up and the one just clicked.
    EXPECT_EQ(*h.checks_started, 2);
    h.settle();
    // These lookups name neither a kind nor a window, so they cover the whole frame and would find
    // the offer in the toolbar as well.
    EXPECT_EQ(h.last().widget("↻ Restart Now"), nullptr);
    EXPECT_EQ(h.last().widget("↻ Restart v0.15.0"), nullptr);
    EXPECT_NE(h.last().widget("Checking GitHub releases..."), nullptr);
}

TEST(UpdaterWindow, AFailedRestartShowsTheRelaunchErrorAndKeepsTheWindow) {
    AppHarness h;
    // Dropping the start-up check's channel first means no message from it can replace the
    // installed state set by hand on the next line.
    h.app->shell.update_receiver.reset();
    h.app->shell.update_state = UpdateInstalled{"0.15.0", "/opt/kinora-physics"};
    // Stands in for the real relaunch, so no process is started. The path it puts into the error
    // shows that the installed path was handed over.
    h.app->services.relaunch = [](const std::string& path) {
        return Status(make_error("Failed to relaunch " + path + ": Permission denied"));
    };
    open_updater(h);
    h.click("↻ Restart Now");
    ASSERT_TRUE(std::holds_alternative<UpdateError>(h.app->shell.update_state));
    // The app may ask to close only after a successful relaunch; closing here would leave the user
    // with neither the old program nor the new one.
    EXPECT_FALSE(h.ui.context().close_requested());
    h.settle();
    EXPECT_TRUE(h.app->shell.show_updater);
    EXPECT_TRUE(label_in_colour(h, "Failed to relaunch /opt/kinora-physics: Permission denied",
                                test::opaque_colour(239, 68, 68)));
}

TEST(ReleaseNotes, OnlyHttpsPagesOnTheReleaseHostOpen) {
    const std::string base = "https://github.com";
    struct Case {
        const char* url;
        bool opens;
    };
    // The host must equal the base's, whatever its case, and end at a slash, a question mark or
    // the end of the text. A longer name, a user part before "@" or a port the base lacks makes it
    // another host. Blanks, control characters and raw non-ASCII bytes are refused anywhere in the
    // address, while the same bytes percent-encoded pass.
    const Case cases[] = {
        {"https://github.com/corvane/kinora-physics/releases/tag/v0.15.0", true},
        {"https://GitHub.com/corvane/kinora-physics/releases", true},
        {"https://github.com", true},
        {"https://github.com?tab=releases", true},
        {"http://github.com/corvane/kinora-physics", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://github.com.example.net/x", false},
        {"https://github.com@example.net/x", false},
        {"https://example.net/github.com/x", false},
        {"https://github.com:8443/x", false},
        {"https://github.com\\@example.net/", false},
        {"https://github.com/a b", false},
        {"https://github.com/\nx", false},
        {"https://github.com/%e2%80%ae", true},
        {"https://github.com/\xe2\x80\xae", false},
        {"", false},
        {"https://", false},
    };
    for (const Case& c : cases) EXPECT_EQ(on_release_host(c.url, base), c.opens) << c.url;
    // A port is part of the host the settings name (the loopback service has one).
    EXPECT_TRUE(on_release_host("https://127.0.0.1:4443/x", "https://127.0.0.1:4443"));
    // Same address, different port: 4444 is not the 4443 that the base names.
    EXPECT_FALSE(on_release_host("https://127.0.0.1:4444/x", "https://127.0.0.1:4443"));

    // Through the window: a foreign page is replaced by the repository's releases page.
    for (const auto& [html_url, opened] :
         {std::pair{std::string("https://github.com/corvane/kinora-physics/releases/tag/v0.15.0"),
                    std::string("https://github.com/corvane/kinora-physics/releases/tag/v0.15.0")},
          std::pair{std::string("https://evil.example/phish"),
                    std::string("https://github.com/corvane/kinora-physics/releases")}}) {
        AppHarness h;
        UpdateInfo info = release("0.15.0");
        info.html_url = html_url;
        send(h, UpdateMessage{UpdateMessage::Available{info}});
        open_updater(h);
        const WidgetRecord* link = in_window(h.last(), kUpdaterTitle, WidgetKind::Hyperlink, "Release notes");
        ASSERT_NE(link, nullptr);
        h.ui.click(h.update(), link->rect.center());
        ASSERT_FALSE(h.ui.context().opened_urls().empty());
        EXPECT_EQ(h.ui.context().opened_urls().back(), opened);
    }
}

// The test sets the answer, counts the requests and later removes the page under this one path, so
// it must be the path the check really asks for.
const std::string kLatest = "/repos/corvane/kinora-physics/releases/latest";

// Frames until the update state leaves Checking (the worker answers over the real network stack).
void frames_until_answered(AppHarness& h) {
    // The deadline only ends the wait and reports nothing: on a timeout the state is still
    // checking, so callers must assert the state they expect. The steady clock keeps changes of
    // the system time from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    while (std::holds_alternative<UpdateChecking>(h.app->shell.update_state) &&
           std::chrono::steady_clock::now() < end) {
        // The worker's answer changes the state only when a frame takes it from the channel, so
        // sleeping alone would never end the loop.
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

TEST(UpdaterWindow, ARealCheckAgainstTheLoopbackReleaseService) {
    // Declared before the harness and so destroyed after it: the service is still there while the
    // app is being torn down.
    test::ReleaseServer server;
    const std::string page = server.url("/corvane/kinora-physics/releases/tag/v0.15.0");
    // The JSON is pieced together because the addresses in it are known only once the server runs.
    // The page must lie on the server itself, or the Release notes link would open the releases
    // page instead.
    server.json(kLatest, R"({"tag_name": "v0.15.0", "name": "Spring release", "body": "Faster belts.",
 "html_url": ")" + page + R"(", "assets": [{"name": "kinora-physics-linux-x86_64.tar.gz",
 "browser_download_url": ")" +
                             server.url("/dl/a.tar.gz") + R"(", "size": 4096}]})");
    AppHarness h;
    // Both services need the same settings: these name the host that links are checked against,
    // and the ones captured below tell the worker where to ask.
    h.app->services.update_settings = server.settings();
    h.app->services.start_check = [settings = server.settings()] { return spawn_update_check(settings); };
    send(h, UpdateMessage{UpdateMessage::UpToDate{}});  // the start-up check answers first
    // The earlier answer also matters for the click that follows: the button is disabled while a
    // check is running.
    open_updater(h);
    h.click("Check for Updates");
    // Relies on the click having already set the state to checking; otherwise the wait would
    // return at once with the old state.
    frames_until_answered(h);
    ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(h.app->shell.update_state))
        << (std::holds_alternative<UpdateError>(h.app->shell.update_state)
                ? std::get<UpdateError>(h.app->shell.update_state).text
                : "still checking");
    EXPECT_EQ(h.app->shell.status.text, "Update v0.15.0 available on GitHub");
    h.settle();
    EXPECT_TRUE(label_in_colour(h, "New release available: Spring release (v0.15.0)",
                                test::opaque_colour(249, 115, 22)));
    EXPECT_NE(in_window(h.last(), kUpdaterTitle, WidgetKind::Label, "Faster belts."), nullptr);
    h.click("Release notes");
    ASSERT_FALSE(h.ui.context().opened_urls().empty());
    EXPECT_EQ(h.ui.context().opened_urls().back(), page);
    // Exactly one request shows that the harness's start-up check never reached this server and
    // that the click started a single check.
    EXPECT_EQ(server.hits(kLatest), 1);

    // The service gone: the next check ends in the red error.
    server.not_found(kLatest);
    h.click("Check for Updates");
    frames_until_answered(h);
    ASSERT_TRUE(std::holds_alternative<UpdateError>(h.app->shell.update_state));
    h.settle();
    // The wording comes from the worker, so the label is compared with the text held in the state,
    // not with a fixed string.
    EXPECT_TRUE(label_in_colour(h, std::get<UpdateError>(h.app->shell.update_state).text,
                                test::opaque_colour(239, 68, 68)));
}

}  // namespace
}  // namespace kinora::classic
