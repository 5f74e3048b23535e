/*
 * Runs GLib main loops, possibly nested, on the default context and keeps them on a stack, so
 * quit() ends the innermost one and the outer one then resumes. The stack has no lock, so run()
 * and quit() belong on one thread; the signal callbacks fit this, as GLib calls them from the
 * loop.
 */
#include "platform/dispatch/RunLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <vector>

namespace vellora::platform {
namespace {

std::vector<GMainLoop*>& runningLoops() {
    static std::vector<GMainLoop*> loops;
    return loops;
}

gboolean keepWaking(gpointer) {
    return G_SOURCE_CONTINUE;
}

}  // namespace

void RunLoop::run() {
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    runningLoops().push_back(loop);
    g_main_loop_run(loop);
    runningLoops().pop_back();
    g_main_loop_unref(loop);
}

void RunLoop::quit() {
    if (!runningLoops().empty()) {
        g_main_loop_quit(runningLoops().back());
    }
}

void RunLoop::quitOnTerminationSignals() {
    for (const int signal : {SIGINT, SIGTERM}) {
        g_unix_signal_add(
            signal,
            [](gpointer) -> gboolean {
                RunLoop::quit();
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
}

void RunLoop::runOneTurn(bool mayBlock) {
    g_main_context_iteration(g_main_context_default(), mayBlock ? TRUE : FALSE);
}

bool RunLoop::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // This empty 2 ms timer limits how long a blocking iteration waits, so the condition and the
    // deadline are checked again even when no other source is ready.
    const guint waker = g_timeout_add(2, keepWaking, nullptr);
    bool satisfied = condition();
    while (!satisfied && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(g_main_context_default(), TRUE);
        satisfied = condition();
    }
    g_source_remove(waker);
    return satisfied;
}

}  // namespace vellora::platform
