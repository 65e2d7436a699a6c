#include "gui_kit/runner.h"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gui_kit/input_batch.h"
#include "gui_kit/internal.h"
#include "lazy_link/libraries.h"

namespace kinora::gui {

namespace {

// Textures as OpenGL names; the draw lists carry the name as their texture id.
class GlTextures : public TextureBackend {
public:
    TextureId create(const RgbaImage& image, bool smooth) override {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.pixels.data());
        return {name};
    }
};

Key key_from_sdl(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (k - SDLK_KP_1));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_INSERT:
            return Key::Insert;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_PAGEUP:
            return Key::PageUp;
        case SDLK_PAGEDOWN:
            return Key::PageDown;
        case SDLK_KP_0:
            return Key::Num0;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return Key::Minus;
        case SDLK_PLUS:
        case SDLK_KP_PLUS:
            return Key::Plus;
        case SDLK_EQUALS:
            return Key::Equals;
        case SDLK_COMMA:
            return Key::Comma;
        case SDLK_PERIOD:
            return Key::Period;
        case SDLK_SLASH:
            return Key::Slash;
        case SDLK_BACKSLASH:
            return Key::Backslash;
        case SDLK_LEFTBRACKET:
            return Key::LeftBracket;
        case SDLK_RIGHTBRACKET:
            return Key::RightBracket;
        case SDLK_SEMICOLON:
            return Key::Semicolon;
        case SDLK_QUOTE:
            return Key::Apostrophe;
        case SDLK_BACKQUOTE:
            return Key::Grave;
        default:
            return Key::Unknown;
    }
}

Modifiers modifiers_from_sdl(Uint16 mod) {
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

int button_from_sdl(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

// SDL's event in our own terms; none for events of other windows and for buttons the toolkit ignores.
std::optional<WindowEvent> window_event(const SDL_Event& e, SDL_Window* window) {
    WindowEvent w;
    switch (e.type) {
        case SDL_QUIT:
            w.kind = WindowEventKind::CloseRequest;
            return w;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != SDL_GetWindowID(window)) return std::nullopt;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    w.kind = WindowEventKind::CloseRequest;
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    w.kind = WindowEventKind::PointerLeft;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    w.kind = WindowEventKind::FocusGained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    w.kind = WindowEventKind::FocusLost;
                    break;
                default:
                    w.kind = WindowEventKind::Repaint;  // exposed, resized, shown
                    break;
            }
            return w;
        case SDL_MOUSEMOTION:
            w.kind = WindowEventKind::PointerMove;
            w.pos = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
            return w;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int b = button_from_sdl(e.button.button);
            if (b < 0) return std::nullopt;
            w.kind = WindowEventKind::Button;
            w.button = static_cast<PointerButton>(b);
            w.pressed = e.type == SDL_MOUSEBUTTONDOWN;
            w.pos = {static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
            w.clicks = e.button.clicks;
            return w;
        }
        case SDL_MOUSEWHEEL: {
            // About one text line per notch, as desktop programs scroll.
            constexpr float kPointsPerNotch = 50.0f;
            float x = e.wheel.preciseX, y = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                x = -x;
                y = -y;
            }
            w.kind = WindowEventKind::Wheel;
            w.wheel = {x * kPointsPerNotch, y * kPointsPerNotch};
            return w;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            w.kind = WindowEventKind::Key;
            w.key = key_from_sdl(e.key.keysym.sym);
            w.pressed = e.type == SDL_KEYDOWN;
            w.repeat = e.key.repeat != 0;
            w.modifiers = modifiers_from_sdl(e.key.keysym.mod);
            return w;
        case SDL_TEXTINPUT:
            w.kind = WindowEventKind::Text;
            w.text = e.text.text;
            return w;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int width = 0, height = 0;
            SDL_GetWindowSize(window, &width, &height);
            w.kind = WindowEventKind::Touch;
            w.touch.finger = static_cast<std::uint64_t>(e.tfinger.fingerId);
            w.touch.phase = e.type == SDL_FINGERDOWN ? TouchPhase::Start
                            : e.type == SDL_FINGERUP ? TouchPhase::End
                                                     : TouchPhase::Move;
            w.touch.pos = {e.tfinger.x * static_cast<float>(width), e.tfinger.y * static_cast<float>(height)};
            w.touch.pressure = e.tfinger.pressure;
            return w;
        }
        default:
            return std::nullopt;
    }
}

SDL_SystemCursor sdl_cursor(ImGuiMouseCursor c) {
    switch (c) {
        case ImGuiMouseCursor_TextInput:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case ImGuiMouseCursor_ResizeAll:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case ImGuiMouseCursor_ResizeNS:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case ImGuiMouseCursor_ResizeEW:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case ImGuiMouseCursor_ResizeNESW:
            return SDL_SYSTEM_CURSOR_SIZENESW;
        case ImGuiMouseCursor_ResizeNWSE:
            return SDL_SYSTEM_CURSOR_SIZENWSE;
        case ImGuiMouseCursor_Hand:
            return SDL_SYSTEM_CURSOR_HAND;
        case ImGuiMouseCursor_NotAllowed:
            return SDL_SYSTEM_CURSOR_NO;
        default:
            return SDL_SYSTEM_CURSOR_ARROW;
    }
}

const char* clipboard_get(void*) {
    static std::string text;
    char* t = SDL_GetClipboardText();
    text = t ? t : "";
    SDL_free(t);
    return text.c_str();
}

void clipboard_set(void*, const char* text) { SDL_SetClipboardText(text); }

// An opaque fill drawn as a clear of its command's clip rectangle (on whole pixels: the painter sees to
// it), placed as Dear ImGui's OpenGL 3 renderer places the scissor of a draw command.
void clear_fill(const ImDrawList*, const ImDrawCmd* cmd) {
    const ImDrawData* data = ImGui::GetDrawData();
    const ImVec2 pos = data->DisplayPos, scale = data->FramebufferScale;
    const int fb_height = static_cast<int>(data->DisplaySize.y * scale.y);
    const float x0 = (cmd->ClipRect.x - pos.x) * scale.x, y0 = (cmd->ClipRect.y - pos.y) * scale.y;
    const float x1 = (cmd->ClipRect.z - pos.x) * scale.x, y1 = (cmd->ClipRect.w - pos.y) * scale.y;
    if (!(x1 > x0) || !(y1 > y0)) return;
    glScissor(static_cast<int>(x0), static_cast<int>(static_cast<float>(fb_height) - y1),
              static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
    const auto c = static_cast<ImU32>(reinterpret_cast<std::uintptr_t>(cmd->UserCallbackData));
    auto channel = [c](int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; };
    glClearColor(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::string sdl_error(const char* what) {
    const char* e = SDL_GetError();
    return std::string(what) + ((e && *e) ? std::string(": ") + e : std::string());
}

}  // namespace

float stable_frame_dt(double since_last, bool follows_at_once, double predicted) {
    if (!follows_at_once || !(since_last >= 0.0)) return static_cast<float>(predicted);
    return static_cast<float>(std::min(since_last, 0.25));
}

// Without a UTF-8 character type, X turns a non-ASCII window title into question marks: the user's
// locale, or C.UTF-8 where that has none (a bare system's POSIX locale). Only LC_CTYPE: numbers stay C.
static void use_utf8_ctype() {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    const std::string_view codeset = chosen ? nl_langinfo(CODESET) : "";
    if (codeset == "UTF-8" || codeset == "utf8") return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

Status run_window(const WindowConfig& config, const AppCreator& create) {
    // SDL and OpenGL load now, not with the program.
    for (LazyLibrary* library : {&lazy::sdl2, &lazy::gl}) {
        if (Status loaded = load_lazy_library(*library, "the window"); !loaded) return loaded;
    }
    // Mesa's software rasteriser (llvmpipe) fills each frame on threads of its own: a thread for every
    // processor would leave none to the program's own thread and the solver's while a scene plays. It
    // reads the count as it sets up the context; a count the user chose stays theirs, and
    // the programs the window starts (a browser for a link) get none. Set before the baking thread starts.
    const bool own_raster_threads = std::getenv("LP_NUM_THREADS") == nullptr;
    if (own_raster_threads)
        setenv("LP_NUM_THREADS",
               std::to_string(std::max(1u, std::thread::hardware_concurrency() / 2)).c_str(), 1);
    // The font atlas is baked while SDL connects to the display and sets up OpenGL: both take a
    // noticeable part of the time to the first frame. The atlas needs no ImGui context; the Context
    // below takes the baked one from the cache (or waits for it).
    std::future<void> baking =
        std::async(std::launch::async, [&fonts = config.fonts] { shared_font_atlas(fonts); });
    use_utf8_ctype();
    if (!config.app_id.empty()) {
        setenv("SDL_VIDEO_X11_WMCLASS", config.app_id.c_str(), 1);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", config.app_id.c_str(), 1);
    }
    // SDL would turn SIGINT and SIGTERM into a close of the window, which a window with unsaved work
    // answers with a question and stays: a `kill`, a logout or Ctrl+C in the terminal must end the program
    // as they end any other, without waiting for an answer. Files are never left half-written by that: a
    // save writes a new file and puts it in place whole.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // When no display answers, SDL falls back to drivers that draw nowhere (offscreen, the console's
    // framebuffer) and the program would run unseen; a desktop program says so instead. So only the
    // window systems are tried, the named ones first; a driver chosen on purpose is left to SDL.
    auto named = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    if (named("SDL_VIDEODRIVER")) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            return make_error(sdl_error("cannot open a window"));
    } else {
        std::vector<const char*> drivers;
        if (named("WAYLAND_DISPLAY")) drivers.push_back("wayland");
        if (named("DISPLAY")) drivers.insert(drivers.begin(), "x11");
        if (drivers.empty())
            return make_error(
                "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        std::string failures;
        bool started = false;
        for (const char* driver : drivers) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
                started = true;
                break;
            }
            const bool x11 = std::string_view(driver) == "x11";
            const std::string what = x11 ? "cannot open display '" + std::string(std::getenv("DISPLAY")) + "'"
                                         : "cannot connect to Wayland display '" +
                                               std::string(std::getenv("WAYLAND_DISPLAY")) + "'";
            const char* why = SDL_GetError();
            failures +=
                (failures.empty() ? "" : "; ") + what + (why && *why ? std::string(" (") + why + ")" : "");
            SDL_Quit();
        }
        if (!started) return make_error("cannot open a window: " + failures);
    }
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdl_quit;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    const int width = std::max(1, static_cast<int>(config.inner_size.x));
    const int height = std::max(1, static_cast<int>(config.inner_size.y));
    SDL_Window* window = SDL_CreateWindow(
        config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return make_error(sdl_error("cannot create the window"));
    struct WindowGuard {
        SDL_Window* w;
        ~WindowGuard() { SDL_DestroyWindow(w); }
    } window_guard{window};
    SDL_SetWindowMinimumSize(window, static_cast<int>(config.min_size.x),
                             static_cast<int>(config.min_size.y));
    if (config.icon && config.icon->width > 0 && config.icon->height > 0 &&
        config.icon->pixels.size() >= static_cast<size_t>(config.icon->width) * config.icon->height * 4) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(config.icon->pixels.data()), config.icon->width, config.icon->height,
            32, config.icon->width * 4, SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }

    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) return make_error(sdl_error("OpenGL 3.2 is not available"));
    struct GlGuard {
        SDL_GLContext gl;
        ~GlGuard() { SDL_GL_DeleteContext(gl); }
    } gl_guard{gl};
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);  // may be refused (Xvfb); the loop caps itself anyway

    baking.get();
    if (own_raster_threads) unsetenv("LP_NUM_THREADS");
    auto ctx = std::make_unique<Context>(config.fonts, std::make_unique<GlTextures>());
    if (!ctx->font_error().empty()) std::fprintf(stderr, "warning: %s\n", ctx->font_error().c_str());
    ImGui::SetCurrentContext(ctx->imgui());
    const std::string ini = config.ini_path;
    ImGui::GetIO().IniFilename = ini.empty() ? nullptr : ini.c_str();
    ImGui::GetIO().SetClipboardTextFn = clipboard_set;
    ImGui::GetIO().GetClipboardTextFn = clipboard_get;
    if (!ImGui_ImplOpenGL3_Init("#version 150")) return make_error("cannot set up OpenGL drawing");
    struct BackendGuard {
        Context* ctx;
        ~BackendGuard() {
            ImGui::SetCurrentContext(ctx->imgui());
            ImGui_ImplOpenGL3_Shutdown();
        }
    };
    ctx->set_url_opener([](const std::string& url) { SDL_OpenURL(url.c_str()); });
    ctx->impl().clear_fill = clear_fill;

    Status result = ok_status();
    {
        BackendGuard backend_guard{ctx.get()};
        UpdateFn update = create(*ctx);
        SDL_ShowWindow(window);

        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const auto min_interval = std::chrono::duration<double>(1.0 / std::max(1.0, config.max_fps));
        const auto never = start - std::chrono::seconds(1);
        auto last_frame = never;
        InputBatcher input;
        // An event that must wait for the next frame; it is offered before anything newer.
        std::optional<WindowEvent> held;
        auto offer = [&](const SDL_Event& e) {
            std::optional<WindowEvent> w = window_event(e, window);
            if (w && !input.add(*w)) held = std::move(w);
        };
        auto poll = [&] {
            SDL_Event e;
            while (!held && SDL_PollEvent(&e)) offer(e);
        };
        bool want_frame = true;
        bool follows_at_once = false;  // the last frame asked for the next one at once
        // Frames drawn at once after the window opens or changes size: Dear ImGui measures rows and windows
        // in their first frames, and a window drawn once would show that first layout until the next input.
        constexpr int kSettlingFrames = 3;
        int settling = kSettlingFrames;
        Point drawn_size{};
        std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors{};
        ImGuiMouseCursor shown_cursor = ImGuiMouseCursor_Arrow;

        while (true) {
            if (held && input.add(*held)) held.reset();
            // Sleep until an event arrives or a repaint is due; an event held back needs no waiting.
            if (!want_frame && !held && !input.wants_frame()) {
                const std::optional<double> due = ctx->repaint_due_in();
                const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
                const double due_at = due ? ctx->time() + *due : elapsed + 0.5;
                const int timeout_ms = static_cast<int>(std::ceil(std::max(0.0, due_at - elapsed) * 1000.0));
                SDL_Event e;
                if (SDL_WaitEventTimeout(&e, timeout_ms)) offer(e);
                if (due && std::chrono::duration<double>(clock::now() - start).count() >= due_at)
                    want_frame = true;
            }
            poll();
            want_frame = want_frame || held || input.wants_frame();
            if (!want_frame) continue;

            // No vsync under Xvfb and some drivers: never faster than the cap.
            const auto next_allowed = last_frame + std::chrono::duration_cast<clock::duration>(min_interval);
            if (clock::now() < next_allowed) {
                std::this_thread::sleep_until(next_allowed);
                poll();
            }
            const auto now = clock::now();
            const double since_last = std::chrono::duration<double>(now - last_frame).count();
            const float dt =
                stable_frame_dt(since_last, follows_at_once, 1.0 / std::max(1.0, config.max_fps));
            FrameInput in = input.take();
            // The first frame follows no wait of the program's.
            if (!follows_at_once && last_frame != never) in.slept = std::max(0.0, since_last - dt);
            last_frame = now;
            int width_points = 0, height_points = 0, width_pixels = 0, height_pixels = 0;
            SDL_GetWindowSize(window, &width_points, &height_points);
            SDL_GL_GetDrawableSize(window, &width_pixels, &height_pixels);
            in.screen_size = {static_cast<float>(width_points), static_cast<float>(height_points)};
            if (in.screen_size != drawn_size) {
                drawn_size = in.screen_size;
                settling = kSettlingFrames;
            }
            in.pixels_per_point =
                width_points > 0 ? static_cast<float>(width_pixels) / static_cast<float>(width_points) : 1.0f;
            in.time = std::chrono::duration<double>(now - start).count();
            in.dt = dt;

            ImGui::SetCurrentContext(ctx->imgui());
            ImGui_ImplOpenGL3_NewFrame();
            ctx->begin_frame(in);
            if (update) update(*ctx);
            ImDrawData* draw = ctx->end_frame();

            int fw = 0, fh = 0;
            SDL_GL_GetDrawableSize(window, &fw, &fh);
            glViewport(0, 0, fw, fh);
            const UnmultipliedRgba bg = unmultiply(ctx->style().visuals.panel_fill);
            glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw);
            SDL_GL_SwapWindow(window);

            const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
            if (cursor != shown_cursor && cursor >= 0 && cursor < ImGuiMouseCursor_COUNT) {
                if (!cursors[static_cast<size_t>(cursor)]) {
                    cursors[static_cast<size_t>(cursor)] = SDL_CreateSystemCursor(sdl_cursor(cursor));
                }
                SDL_SetCursor(cursors[static_cast<size_t>(cursor)]);
                shown_cursor = cursor;
            }

            if (ctx->close_requested()) break;
            if (settling > 0) --settling;
            follows_at_once = ctx->repaint_due_in().value_or(1.0) <= 0.0 || settling > 0;
            want_frame = follows_at_once || held;
        }
        update = nullptr;  // the application goes first: it may free its textures
        for (SDL_Cursor* c : cursors) {
            if (c) SDL_FreeCursor(c);
        }
    }
    ctx.reset();
    return result;
}

}  // namespace kinora::gui
