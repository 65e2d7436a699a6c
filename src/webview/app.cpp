#include "webview/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include "lazy_link/libraries.h"
#include "webview/asset_request.h"
#include "webview/bridge_message.h"
#include "webview/origin.h"
#include "webview/render_host.h"
#include "webview/sandbox.h"

namespace kinora::webview {

struct App::Impl {
    AppConfig config;
    CommandHandler handler;
    std::function<void(App&)> setup_hook;
    App* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    std::atomic<int> exit_code{0};
    std::atomic<bool> quitting{false};
    bool running = false;
    // The page has been asked whether the window may close and has not answered yet.
    bool close_asked = false;
};

// The thread that started GTK; only it may run main-loop closures itself while no loop runs.
static std::atomic<std::thread::id> gtk_thread;

void run_on_main_thread(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    auto* heap = new std::function<void()>(std::move(fn));
    auto call = [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    };
    auto drop = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    if (std::this_thread::get_id() == gtk_thread.load()) {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, call, heap, drop);
    } else {
        // Never g_main_context_invoke from a worker: it runs the closure on the worker itself whenever the
        // main loop is not running (before it starts, after it ends), and a late reply would touch WebKit
        // there.
        g_idle_add_full(G_PRIORITY_DEFAULT, call, heap, drop);
    }
}

// Settles one page promise on the main thread, where JavaScriptCore may be touched. An answer goes to
// the page as its JSON text, which the bridge script parses there: handing over a value made from the
// text costs WebKit an object-by-object copy into the page: over 100 ms of the two processes for one
// frame of a 400-body pile.
static void settle_now(WebKitScriptMessageReply* reply, JSCContext* context,
                       const Result<std::string>& result) {
    if (result) {
        JSCValue* value = jsc_value_new_string(context, result.value().c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

static void settle_on_main(WebKitScriptMessageReply* reply, JSCContext* context, Result<std::string> result) {
    run_on_main_thread([reply, context, result = std::move(result)] { settle_now(reply, context, result); });
}

// Holds one pending page promise; answers it once, or with an error when dropped unanswered.
class ReplyGuard {
public:
    ReplyGuard(WebKitScriptMessageReply* reply, JSCContext* context, std::string name)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          name_(std::move(name)) {}
    ~ReplyGuard() {
        if (!answered_.exchange(true)) {
            settle_on_main(reply_, context_, make_error("Command " + name_ + " ended without an answer"));
        }
    }
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;

    void answer(Result<std::string> result) {
        if (answered_.exchange(true)) return;
        settle_on_main(reply_, context_, std::move(result));
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::string name_;
    std::atomic<bool> answered_{false};
};

#ifdef KINORA_TEST_HOOKS
static void count_probe_call(const std::string& name);
#endif

static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto* impl = static_cast<App::Impl*>(data);
    JSCContext* context = jsc_value_get_context(value);
    // The message carries no frame; the main frame's address is what the native side can check, and the
    // policy keeps other frames out of the page.
    const char* page = webkit_web_view_get_uri(impl->view);
    if (!page || !is_own_origin(page)) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "Commands are accepted only from the studio page");
        return TRUE;
    }
    char* json = jsc_value_to_json(value, 0);
    Result<BridgeCall> call = decode_bridge_message(json ? json : "");
    g_free(json);
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return TRUE;
    }
#ifdef KINORA_TEST_HOOKS
    count_probe_call(call->name);
#endif
    auto guard = std::make_shared<ReplyGuard>(reply, context, call->name);
    impl->handler(call->name, call->args_json,
                  [guard](Result<std::string> result) { guard->answer(std::move(result)); });
    return TRUE;
}

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<App::Impl*>(data);
    const AssetResponse answer =
        answer_asset_request(impl->config.assets, webkit_uri_scheme_request_get_uri(request),
                             impl->config.window.start_page, impl->config.content_security_policy);
    // The embedded bytes live as long as the program: the stream borrows them.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    // Setting headers replaces all of them, the content type included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    if (!answer.content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static void open_externally(App::Impl* impl, const char* uri) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(impl->window), uri, GDK_CURRENT_TIME, &error)) {
        g_warning("Cannot open %s: %s", uri, error ? error->message : "unknown error");
        g_clear_error(&error);
    }
}

static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* impl = static_cast<App::Impl*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action);
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    switch (judge_navigation(uri ? uri : "", clicked, new_window)) {
        case NavigationVerdict::Allow:
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::OpenExternally:
            open_externally(impl, uri);
            webkit_policy_decision_ignore(decision);
            break;
        case NavigationVerdict::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

static GtkWidget* on_create_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

static void on_close_answer(GObject* view, GAsyncResult* result, gpointer data) {
    auto* impl = static_cast<App::Impl*>(data);
    impl->close_asked = false;
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A page that failed to answer (its process ended, the script threw) must not keep the window open.
    const bool close = !value || (jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
    if (error) g_error_free(error);
    if (value) g_object_unref(value);
    if (close && impl->window) gtk_widget_destroy(impl->window);
}

// The window manager's close asks the page first; the window closes when the page answers true.
static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<App::Impl*>(data);
    const std::string& query = impl->config.window.close_query;
    if (query.empty() || !impl->view || !webkit_web_view_get_is_web_process_responsive(impl->view))
        return FALSE;
    // Asked already: the page's open question answers this request too.
    if (impl->close_asked) return TRUE;
    impl->close_asked = true;
    webkit_web_view_call_async_javascript_function(impl->view, query.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_close_answer, impl);
    return TRUE;
}

static GdkPixbuf* pixbuf_of(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                  image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

#ifdef KINORA_TEST_HOOKS
// Test builds only: with KINORA_WEBVIEW_PROBE naming a file, the time at which the page marks itself booted
// (data-booted="1" on the document element) is written there, so a smoke test can wait for a real boot.
// From then on, every 250 ms, a line "tick MS\tNAME=COUNT …\tVALUE" follows: the commands the page has
// sent so far, by name, and the value of the expression in KINORA_WEBVIEW_PROBE_EVAL (if set), so that a
// bench can watch a playing page from outside. One probe per process, kept to the end: a pending
// evaluation may still answer after the mark was seen.
struct BootProbe {
    App::Impl* impl = nullptr;
    std::string path;
    std::string expression;
    std::chrono::steady_clock::time_point start;
    std::map<std::string, long> calls;
    bool asking = false;
    bool done = false;
};
static BootProbe* active_probe = nullptr;

static void count_probe_call(const std::string& name) {
    if (active_probe) ++active_probe->calls[name];
}

static long probe_ms(const BootProbe& probe) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - probe.start)
            .count());
}

static void on_tick_answer(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<BootProbe*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    char* text = value ? jsc_value_to_string(value) : nullptr;
    std::ofstream out(probe->path, std::ios::app);
    out << "tick " << probe_ms(*probe) << "\t";
    for (const auto& [name, count] : probe->calls) out << name << "=" << count << " ";
    out << "\t" << (text ? text : "") << "\n";
    g_free(text);
    if (value) g_object_unref(value);
    probe->asking = false;
}

static void on_boot_answer(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<BootProbe*>(data);
    probe->asking = false;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value && jsc_value_to_boolean(value) && !probe->done) {
        probe->done = true;
        std::ofstream(probe->path, std::ios::app) << "booted " << probe_ms(*probe) << "\n";
    }
    if (value) g_object_unref(value);
}

static gboolean poll_ticks(gpointer data) {
    auto* probe = static_cast<BootProbe*>(data);
    if (!probe->asking && probe->impl->view) {
        probe->asking = true;
        const std::string& e = probe->expression;
        webkit_web_view_evaluate_javascript(probe->impl->view, e.empty() ? "''" : e.c_str(), -1, nullptr,
                                            nullptr, nullptr, on_tick_answer, probe);
    }
    return G_SOURCE_CONTINUE;
}

static gboolean poll_boot_mark(gpointer data) {
    auto* probe = static_cast<BootProbe*>(data);
    if (probe->done) {
        g_timeout_add(250, poll_ticks, probe);
        return G_SOURCE_REMOVE;
    }
    if (!probe->asking && probe->impl->view) {
        probe->asking = true;
        webkit_web_view_evaluate_javascript(probe->impl->view,
                                            "document.documentElement.dataset.booted === '1'", -1, nullptr,
                                            nullptr, nullptr, on_boot_answer, probe);
    }
    return G_SOURCE_CONTINUE;
}

static void start_boot_probe(App::Impl* impl) {
    static BootProbe probe;
    const char* path = std::getenv("KINORA_WEBVIEW_PROBE");
    if (!path || !*path || probe.impl) return;
    probe.impl = impl;
    probe.path = path;
    if (const char* expression = std::getenv("KINORA_WEBVIEW_PROBE_EVAL")) probe.expression = expression;
    active_probe = &probe;
    probe.start = std::chrono::steady_clock::now();
    g_timeout_add(50, poll_boot_mark, &probe);
}
#endif

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

App::~App() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
    if (impl_->context) g_object_unref(impl_->context);
}

Result<std::unique_ptr<App>> App::create(AppConfig config, CommandHandler handler) {
    // The window's mode has loaded the web engine already, with its own name in the error; this covers
    // every other caller.
    if (Status loaded = load_lazy_library(lazy::webkit2gtk, "the web view"); !loaded)
        return make_error(loaded.error());
    g_set_prgname(config.program_name.c_str());
    // The web process inherits the environment, so this comes before anything of WebKit starts.
    disable_useless_dmabuf_renderer();
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return make_error(std::string(kLayerName) + " runtime error: cannot open display '" +
                          (display ? display : "") + "'");
    }
    gtk_thread = std::this_thread::get_id();
    // After GTK's start, which would otherwise capitalise the program name into the window class.
    gdk_set_program_class(config.program_name.c_str());
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    impl->handler = std::move(handler);
    return std::unique_ptr<App>(new App(std::move(impl)));
}

void App::set_setup_hook(std::function<void(App&)> hook) { impl_->setup_hook = std::move(hook); }

bool App::has_window(std::string_view label) const {
    return impl_->window && label == impl_->config.window.label;
}

Status App::set_window_icon(std::string_view label, const Image& icon) {
    if (!has_window(label)) return make_error("No window labelled " + std::string(label));
    GdkPixbuf* pixbuf = pixbuf_of(icon);
    if (!pixbuf) return make_error("Icon pixels do not match its size");
    gtk_window_set_icon(GTK_WINDOW(impl_->window), pixbuf);
    g_object_unref(pixbuf);
    return ok_status();
}

// The window's own colour shows before the web view's first frame.
static void paint_background(GtkWidget* window, const Rgba& colour) {
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", colour.r, colour.g,
                  colour.b, colour.a / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

static WebKitWebContext* make_web_context(App::Impl* impl) {
    const std::string& name = impl->config.data_directory_name;
    WebKitWebsiteDataManager* data = nullptr;
    if (name.empty()) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        gchar* data_dir = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
        gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr);
        data = webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory",
                                               cache_dir, nullptr);
        g_free(data_dir);
        g_free(cache_dir);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Before the first web view exists. Where the sandbox cannot start, WebKit would abort at its first web
    // process: run without it and say so.
    const SandboxCheck sandbox = check_web_sandbox();
    if (!sandbox.usable)
        std::fprintf(stderr, "warning: the web sandbox cannot start (%s); the page runs unsandboxed\n",
                     sandbox.reason.c_str());
    webkit_web_context_set_sandbox_enabled(context, sandbox.usable);
    webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_scheme_request, impl,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          std::string(kScheme).c_str());
    return context;
}

static void build_window(App::Impl* impl) {
    const WindowConfig& w = impl->config.window;
    impl->context = make_web_context(impl);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName,
                                                                           nullptr);
    g_signal_connect(content,
                     (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                     G_CALLBACK(on_script_message), impl);
    WebKitUserScript* script =
        webkit_user_script_new(bridge_start_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
    webkit_settings_set_enable_developer_extras(settings, impl->config.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    const GdkRGBA background{w.background.r / 255.0, w.background.g / 255.0, w.background.b / 255.0,
                             w.background.a / 255.0};
    webkit_web_view_set_background_color(impl->view, &background);
    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(on_decide_policy), impl);
    g_signal_connect(impl->view, "create", G_CALLBACK(on_create_window), impl);

    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(impl->window);
    gtk_window_set_title(window, w.title.c_str());
    gtk_window_set_default_size(window, w.width, w.height);
    GdkGeometry limits{};
    limits.min_width = w.min_width;
    limits.min_height = w.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    paint_background(impl->window, w.background);
    if (impl->config.default_icon) {
        if (GdkPixbuf* icon = pixbuf_of(*impl->config.default_icon)) {
            gtk_window_set_icon(window, icon);
            g_object_unref(icon);
        }
    }
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    // A file dropped on the view would navigate away from the page and lose the scene.
    gtk_drag_dest_unset(GTK_WIDGET(impl->view));
    g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_delete_event), impl);
    g_signal_connect(impl->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* impl = static_cast<App::Impl*>(data);
                         impl->window = nullptr;
                         impl->view = nullptr;
                         impl->owner->quit(impl->exit_code.load());
                     }),
                     impl);
    webkit_web_view_load_uri(impl->view, own_url(w.start_page).c_str());
}

int App::run() {
    build_window(impl_.get());
#ifdef KINORA_TEST_HOOKS
    start_boot_probe(impl_.get());
#endif
    gtk_widget_show_all(impl_->window);
    if (impl_->setup_hook) impl_->setup_hook(*this);
    impl_->running = true;
    if (!impl_->quitting) gtk_main();
    impl_->running = false;
    return impl_->exit_code.load();
}

void App::quit(int exit_code) {
    impl_->exit_code = exit_code;
    impl_->quitting = true;
    Impl* impl = impl_.get();
    run_on_main_thread([impl] {
        if (impl->running && gtk_main_level() > 0) gtk_main_quit();
    });
}

}  // namespace kinora::webview
