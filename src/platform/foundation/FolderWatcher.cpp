/*
 * Turns GIO's per-folder change signals into batched reports for a whole tree. A directory monitor
 * covers just the direct children of its folder, so watch() goes down the tree and gives each
 * folder that is not noise its own. Signals go to changed(), which collects paths in pending_ and
 * starts a timer, and flush() hands the batch to the callback.
 */
#include "platform/foundation/FolderWatcher.h"

#include <gio/gio.h>

#include <map>
#include <system_error>

#include "platform/dispatch/Timer.h"

namespace vellora::platform {

namespace fs = std::filesystem;

namespace {

// Looks at the last component alone, which is enough because watch() does not enter a hidden
// subfolder: nothing below ".git" is signalled.
bool isNoise(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.empty() || name.front() == '.' || name.back() == '~';
}

}  // namespace

struct FolderWatcher::Monitors {
    struct Entry {
        GFileMonitor* monitor = nullptr;
        gulong handler = 0;
    };
    std::map<fs::path, Entry> byFolder;

    // Disconnects before letting go, because the handler holds a bare FolderWatcher pointer and a
    // monitor still referenced elsewhere could otherwise signal a dead watcher.
    ~Monitors() {
        for (auto& [folder, entry] : byFolder) {
            g_signal_handler_disconnect(entry.monitor, entry.handler);
            g_file_monitor_cancel(entry.monitor);
            g_object_unref(entry.monitor);
        }
    }
};

FolderWatcher::FolderWatcher(fs::path folder, std::chrono::milliseconds quietPeriod, Report report)
    : folder_(std::move(folder)),
      quietPeriod_(quietPeriod),
      report_(std::move(report)),
      monitors_(std::make_unique<Monitors>()) {
    watch(folder_);
}

FolderWatcher::~FolderWatcher() = default;

bool FolderWatcher::isWatching() const {
    return monitors_->byFolder.contains(folder_);
}

void FolderWatcher::watch(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error) || monitors_->byFolder.contains(folder) ||
        (folder != folder_ && isNoise(folder))) {
        return;
    }
    GFile* file = g_file_new_for_path(folder.c_str());
    GFileMonitor* monitor =
        g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (monitor == nullptr) {
        return;
    }
    // Within the quiet period an editor's burst of writes is one change.
    g_file_monitor_set_rate_limit(monitor, 50);
    auto onChanged =
        +[](GFileMonitor*, GFile* child, GFile* other, GFileMonitorEvent event, gpointer self) {
            auto* watcher = static_cast<FolderWatcher*>(self);
            const auto pathOf = [](GFile* f) {
                char* path = f != nullptr ? g_file_get_path(f) : nullptr;
                fs::path result = path != nullptr ? fs::path(path) : fs::path();
                g_free(path);
                return result;
            };
            switch (event) {
                case G_FILE_MONITOR_EVENT_CREATED:
                case G_FILE_MONITOR_EVENT_MOVED_IN:
                    watcher->changed(pathOf(child), true);
                    break;
                // Both names count: renaming ".a.tmp" to "a.txt" drops the first as noise and
                // reports the second.
                case G_FILE_MONITOR_EVENT_RENAMED:
                    watcher->changed(pathOf(child), false);
                    watcher->changed(pathOf(other), true);
                    break;
                case G_FILE_MONITOR_EVENT_CHANGED:
                case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
                case G_FILE_MONITOR_EVENT_DELETED:
                case G_FILE_MONITOR_EVENT_MOVED_OUT:
                    watcher->changed(pathOf(child), false);
                    break;
                default:
                    break;
            }
        };
    const gulong handler = g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), this);
    monitors_->byFolder[folder] = {monitor, handler};
    // Listing comes after connecting, so a subfolder made in between is found by the listing, the
    // signal or both; the byFolder check drops the repeat.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        watch(entry.path());
    }
}

void FolderWatcher::changed(const fs::path& path, bool isNewFolder) {
    if (path.empty() || isNoise(path)) {
        return;
    }
    if (isNewFolder) {
        watch(path);
    }
    pending_.insert(path);
    // Later changes do not restart a running timer: with a 200 ms period, changes at 0, 150 and
    // 190 ms go out together at about 200 ms, so steady writing cannot hold reports back.
    if (!timer_ || !timer_->isValid()) {
        timer_ = std::make_unique<Timer>(quietPeriod_, false, [this] { flush(); });
    }
}

void FolderWatcher::flush() {
    std::vector<fs::path> changed(pending_.begin(), pending_.end());
    // Cleared before the callback, so paths that arrive during it belong to the next batch.
    pending_.clear();
    if (!changed.empty() && report_) {
        report_(changed);
    }
}

}  // namespace vellora::platform
