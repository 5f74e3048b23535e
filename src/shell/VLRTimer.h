/*
 * Measures how long named stretches of work take, on a steady clock that changes to the system
 * time don't disturb. The static calls forward to one shared map, whose items begin timing when
 * they are constructed.
 */
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vellora {

// One named measurement; logs its duration when it ends.
class VLRTimerItem {
  public:
    explicit VLRTimerItem(std::string name);

    const std::string& name() const { return name_; }
    std::chrono::steady_clock::time_point started() const { return started_; }
    std::chrono::steady_clock::time_point ended() const { return ended_; }
    void end() { ended_ = std::chrono::steady_clock::now(); }
    void log() const;

  private:
    std::string name_;
    std::chrono::steady_clock::time_point started_;
    // Stays at the clock's epoch until end() runs, so log() gives a real duration only after it.
    std::chrono::steady_clock::time_point ended_;
};

// Named start-up timers, main thread only. Names are matched case-insensitively.
class VLRTimer {
  public:
    static VLRTimer& shared();

    static void start(std::string_view name) { shared().add(name); }
    static void stop(std::string_view name) { shared().remove(name); }
    // Drops running timers without logging them.
    static void clearAll() { shared().removeAll(); }

    void add(std::string_view name);
    void remove(std::string_view name);
    void removeAll() { items_.clear(); }

  private:
    std::map<std::string, std::unique_ptr<VLRTimerItem>> items_;
};

}  // namespace vellora
