// Peak memory of one large message through the bridge: a command entry carrying a
// 50 MB string, read, run through the echo plug-in and written into its delivery
// script, against the JSON library alone parsing and writing the same text. Each side
// runs in a child process of its own, so neither inherits the other's freed memory;
// the figure is how far the peak resident set rises above where it stood with the
// entry text already in memory.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "TestBridgeHost.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "plugins/echo/BridgeEcho.h"

namespace {

using namespace vellora;

constexpr std::size_t kMessageBytes = 50u << 20;

long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Kilobytes the peak resident set rose while `work` ran, or -1.
long peakRise(const std::function<void()>& work) {
    // Writing 5 resets the peak to the current resident set.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKilobytes("VmRSS");
    work();
    const long peak = statusKilobytes("VmHWM");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

// Runs the measurement in a child and returns what it measured.
long inChild(const std::function<long()> measure) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const long value = measure();
        (void)!write(pipeEnds[1], &value, sizeof value);
        _exit(0);
    }
    close(pipeEnds[1]);
    long value = -1;
    if (read(pipeEnds[0], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
        value = -1;
    }
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return value;
}

std::string entryText() {
    // Text with a few characters JSON escapes, as real user text has.
    std::string payload;
    payload.reserve(kMessageBytes);
    while (payload.size() + 8 <= kMessageBytes) {
        payload += "abc\\\"de\\n";
    }
    return R"(["Echo1","Echo","echo",[")" + payload + R"("]])";
}

long baseline() {
    const std::string text = entryText();
    return peakRise([&] {
        Json parsed = Json::parse(text);
        std::string written = parsed[3][0].dump();
        if (written.size() < kMessageBytes / 2) {
            std::cerr << "baseline wrote too little\n";
        }
    });
}

long bridge() {
    const std::string text = entryText();
    // The echo of 50 MB on the main thread is slow by design; its warning is noise here.
    platform::Log::setSink([](std::string_view) {});
    auto host = test::TestBridgeHost::make();
    host->engine->recordAndAnswer = false;
    host->addPlugin("Echo", std::make_shared<BridgeEcho>());
    const long rise = peakRise([&] {
        host->queue->executeEntryText(text);
        platform::RunLoop::runUntil([&] { return host->engine->evaluations == 1; });
    });
    if (host->engine->lastScriptLength < kMessageBytes) {
        std::cerr << "bridge: no delivery script of the message's size was produced\n";
        return -1;
    }
    return rise;
}

}  // namespace

int main() {
    const long base = inChild(baseline);
    const long measured = inChild(bridge);
    const double messageMB = static_cast<double>(kMessageBytes) / (1 << 20);
    std::cout << "message: " << messageMB << " MB\n"
              << "peak rise, JSON parse and dump: " << base / 1024.0 << " MB\n"
              << "peak rise, bridge echo: " << measured / 1024.0 << " MB\n";
    if (base <= 0 || measured <= 0) {
        std::cout << "measurement failed\n";
        return 1;
    }
    std::cout << "ratio, bridge echo against JSON parse and dump (peak memory rise): "
              << static_cast<double>(measured) / static_cast<double>(base) << '\n'
              << "ratio, bridge echo peak rise against the message size: "
              << measured / 1024.0 / messageMB << " (goal: within 4)\n";
    return 0;
}
