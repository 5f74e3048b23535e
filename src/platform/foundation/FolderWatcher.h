#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vellora::platform {

class Timer;

// Watches a folder and everything below it (folders created later too) and reports
// changes in bursts: the first change starts a quiet period, and the paths changed
// until it ends are reported once. Hidden files and editors' backup files ("~" at the
// end) are not changes. Main thread only; reports come from the main loop.
class FolderWatcher {
  public:
    using Report = std::function<void(const std::vector<std::filesystem::path>& changed)>;

    FolderWatcher(std::filesystem::path folder, std::chrono::milliseconds quietPeriod,
                  Report report);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Whether the folder could be watched at all.
    bool isWatching() const;

  private:
    struct Monitors;

    void watch(const std::filesystem::path& folder);
    void changed(const std::filesystem::path& path, bool isNewFolder);
    void flush();

    std::filesystem::path folder_;
    std::chrono::milliseconds quietPeriod_;
    Report report_;
    std::unique_ptr<Monitors> monitors_;
    std::set<std::filesystem::path> pending_;
    std::unique_ptr<Timer> timer_;
};

}  // namespace vellora::platform
