#include "platform/dispatch/MainQueue.h"

#include <glib.h>

#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/dispatch/RunGuarded.h"

namespace vellora::platform {
namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id gMainThread = std::this_thread::get_id();

// One source serves every post: cheaper than a source per item and keeps order.
// A dispatch runs only what was queued when it began, so work posted meanwhile
// waits for the next turn.
struct PostQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
    GSource* source = nullptr;
};

PostQueue& postQueue() {
    static PostQueue* queue = new PostQueue();  // lives as long as the process
    return *queue;
}

bool hasPending() {
    auto& q = postQueue();
    std::lock_guard lock(q.mutex);
    return !q.pending.empty();
}

gboolean prepare(GSource*, gint* timeout) {
    *timeout = -1;
    return hasPending();
}

gboolean check(GSource*) {
    return hasPending();
}

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
    std::deque<std::function<void()>> batch;
    {
        auto& q = postQueue();
        std::lock_guard lock(q.mutex);
        batch.swap(q.pending);
    }
    for (auto& work : batch) {
        runGuarded("main queue", work);
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs gPostSourceFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

void ensureSource() {
    static std::once_flag once;
    std::call_once(once, [] {
        GSource* source = g_source_new(&gPostSourceFuncs, sizeof(GSource));
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_name(source, "vellora main queue");
        g_source_attach(source, g_main_context_default());
        postQueue().source = source;
    });
}

gboolean runDelayed(gpointer data) {
    runGuarded("main queue", *static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void MainQueue::post(std::function<void()> work) {
    ensureSource();
    {
        auto& q = postQueue();
        std::lock_guard lock(q.mutex);
        q.pending.push_back(std::move(work));
    }
    g_main_context_wakeup(g_main_context_default());
}

void MainQueue::postDelayed(std::chrono::milliseconds delay, std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), runDelayed, held,
                       deleteWork);
}

bool MainQueue::isMainThread() {
    return std::this_thread::get_id() == gMainThread;
}

}  // namespace vellora::platform
