/*
 * Collects log lines in memory for tests by installing a sink, then answers questions about them
 * by exact line, prefix or fragment. The sink may run on any thread, so it and every reader take
 * the same mutex, and lines() and text() hand out copies.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"

namespace vellora::test {

// Captures every log line while alive (from any thread) and restores standard error after.
class LogCapture {
  public:
    LogCapture() {
        platform::Log::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            // Stored as an owned string, since a view is good only as long as the text behind it.
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { platform::Log::setSink(nullptr); }
    // The sink holds this object's address, so a copy would receive no lines of its own.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    bool containsPrefix(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        // rfind from position 0 can match only at the start, so an empty prefix matches any line.
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    // Whether any line holds the fragment anywhere.
    bool mentions(const std::string& fragment) const {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) {
            return l.find(fragment) != std::string::npos;
        });
    }
    // Every line, for a failure message.
    std::string text() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_) {
            all += line + '\n';
        }
        return all;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vellora::test
