/*
 * Filters lines by level and hands those that pass to one process-wide sink, or to standard error
 * while the sink is empty. Threshold, sink and mutex are function-local statics, so code that logs
 * during static initialisation finds them constructed. The threshold is atomic and read before the
 * lock, so a dropped line never waits for the mutex.
 */
#include "platform/foundation/Log.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>

namespace vellora::platform {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Log::Sink& currentSink() {
    static Log::Sink sink;
    return sink;
}

std::atomic<LogLevel>& currentThreshold() {
    static std::atomic<LogLevel> threshold{LogLevel::Info};
    return threshold;
}

bool equalsAsciiCaseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr std::size_t kExcerptBytes = 300;

}  // namespace

void Log::write(LogLevel level, std::string_view line) {
    // A larger number matters less: with the threshold at Console (2), Info (3) is dropped and
    // Error (0) passes.
    if (static_cast<int>(level) > static_cast<int>(currentThreshold().load())) {
        return;
    }
    // Held while the sink runs, which keeps lines whole; a sink must not log or call setSink, as
    // the mutex is not recursive.
    std::lock_guard lock(sinkMutex());
    if (auto& sink = currentSink()) {
        sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void Log::setThreshold(LogLevel threshold) {
    currentThreshold().store(threshold);
}

LogLevel Log::threshold() {
    return currentThreshold().load();
}

std::optional<LogLevel> Log::thresholdNamed(std::string_view name) {
    if (equalsAsciiCaseless(name, "verbose")) {
        return LogLevel::Info;
    }
    if (equalsAsciiCaseless(name, "default")) {
        return LogLevel::Console;
    }
    if (equalsAsciiCaseless(name, "quiet")) {
        return LogLevel::Error;
    }
    return std::nullopt;
}

void Log::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

std::string Log::excerpt(std::string_view text) {
    if (text.size() <= kExcerptBytes) {
        return std::string(text);
    }
    // A three-byte character starting at byte 299 moves the cut from 300 to 299.
    std::size_t cut = kExcerptBytes;
    // Never end inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace vellora::platform
