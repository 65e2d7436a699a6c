/*
 * Runs the configuration build on a thread with a chosen stack size and hands the result back
 * through the caller's own variable.
 */
#include "studio_shell/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "studio_shell/studio_window.h"

namespace kinora {

static void* build_config(void* out) {
    *static_cast<webview::AppConfig*>(out) = studio_app_config();
    return nullptr;
}

webview::AppConfig build_config_on_context_thread() {
    // 8 × 2^20 = 8,388,608 bytes.
    constexpr size_t kStackBytes = 8u << 20;
    webview::AppConfig config;
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStackBytes) != 0 ||
        pthread_create(&thread, &attr, build_config, &config) != 0) {
        std::fputs("fatal: unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_attr_destroy(&attr);
    // The thread writes into this frame's config, so it must end before config is read or
    // returned.
    if (pthread_join(thread, nullptr) != 0) {
        std::fputs("fatal: waiting for the context thread failed\n", stderr);
        std::abort();
    }
    return config;
}

}  // namespace kinora
