// Whole-process web view figures: the real `vellora run` against a bare WebKitGTK
// program (raw_webkit_echo) on the same pages, each pair measured in the same run.
//
// - Round trips per second, sequential and pipelined: the page times them itself with
//   performance.now(), so process start and page load stay out of it on both sides.
// - Start-up: the driver times from spawning the process to its "first page loaded"
//   line, printed by native code when the first page has finished loading.
// - Serving 1,000 small files and one 50 MB media file: timed in the page around
//   fetch(); the product serves them through its app scheme handler, the raw program
//   lets WebKit read them from file URLs.
//
// Needs a display; without one it says so and does nothing (run it under xvfb-run).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellora::Json;

constexpr int kStartupRuns = 5;
constexpr int kSmallFiles = 1000;
constexpr std::size_t kMediaBytes = 50u * 1024 * 1024;
constexpr auto kPatience = std::chrono::seconds(30);

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A child process whose standard output and error arrive on one pipe, read by lines.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        stop();
        close(fd_);
    }

    // The first line that satisfies `wanted`; nothing when the process ends or time runs out.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& wanted,
                                           Clock::duration patience = kPatience) {
        const auto deadline = Clock::now() + patience;
        while (true) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                output_ += line + '\n';
                if (wanted(line)) {
                    return line;
                }
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd poller{fd_, POLLIN, 0};
            if (poll(&poller, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t count = read(fd_, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Asks the process to end, then insists.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        rusage usage{};
        while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                wait4(pid_, &status, 0, &usage);
                break;
            }
            drain();
            usleep(10000);
        }
        peakKiB_ = usage.ru_maxrss;
        pid_ = -1;
    }

    // The running process's private memory in KiB (-1 when unreadable): dirty pages only
    // (heap, stacks, written data: what it costs the machine), or with the clean ones (file
    // pages no other process maps, such as the program's own code, which the kernel can
    // drop and read again).
    long privateKiB(bool withClean) const {
        std::ifstream rollup("/proc/" + std::to_string(pid_) + "/smaps_rollup");
        std::string line;
        long total = -1;
        while (std::getline(rollup, line)) {
            if (line.rfind("Private_Dirty:", 0) == 0 ||
                (withClean && line.rfind("Private_Clean:", 0) == 0)) {
                total = std::max(total, 0L) + std::stol(line.substr(line.find(':') + 1));
            }
        }
        return total;
    }

    const std::string& output() const { return output_; }
    // The process's own peak resident memory (not its children's), once stopped.
    long peakKiB() const { return peakKiB_; }

  private:
    // Keeps a chatty process from blocking on a full pipe while it shuts down.
    void drain() {
        pollfd poller{fd_, POLLIN, 0};
        char chunk[4096];
        while (poll(&poller, 1, 0) > 0) {
            if (read(fd_, chunk, sizeof chunk) <= 0) {
                break;
            }
        }
    }

    pid_t pid_ = -1;
    long peakKiB_ = 0;
    int fd_ = -1;
    std::string buffer_;
    std::string output_;
};

// One application bundle for both programs: the raw one opens its pages as file URLs,
// the product runs the bundle with a config.xml rewritten for each figure.
class BenchBundle {
  public:
    explicit BenchBundle(const fs::path& root) : root_(root) {
        writeFile(root_ / "Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>org.tulvek.vellora.bench</string>
    <key>CFBundleDisplayName</key>
    <string>Vellora Bench</string>
    <key>CFBundleShortVersionString</key>
    <string>0.1.0</string>
    <key>CFBundleVersion</key>
    <string>1</string>
</dict>
</plist>
)");
        const fs::path pages = BENCH_PAGES_DIR;
        for (const char* page : {"harness.js", "roundtrip.html", "files.html", "startup.html",
                                 "storage.html", "bytes.html", "rows.html", "echo.html"}) {
            writeFile(www() / page, readFile(pages / page));
        }
        writeFile(www() / "vellora.js", readFile(VELLORA_JS));
        for (int i = 0; i < kSmallFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04d.txt", i);
            writeFile(www() / "small" / name, "small file " + std::to_string(i) + "\n" +
                                                  std::string(400, 'a' + i % 26) + "\n");
        }
        // Only the length matters: the page checks it; nothing plays it.
        std::string media(kMediaBytes, '\0');
        for (std::size_t i = 0; i < media.size(); i += 4096) {
            media[i] = static_cast<char>(i / 4096);
        }
        writeFile(www() / "media" / "big.mp4", media);
    }

    fs::path root() const { return root_; }
    fs::path www() const { return root_ / "www"; }
    std::string fileURL(const std::string& page) const {
        return "file://" + (www() / page).string();
    }

    // The product's configuration: the start page, and the app scheme when asked for. The
    // alternative engine always serves its own scheme and starts at the root's index page.
    void configure(const std::string& startPage, bool appScheme,
                   bool alternativeEngine = false) const {
        std::error_code ignored;
        fs::remove(www() / "index.html", ignored);
        if (alternativeEngine) {
            writeFile(www() / "index.html", readFile(www() / startPage));
        }
        writeFile(root_ / "config.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<widget id=\"org.tulvek.vellora.bench\" version=\"0.1.0\" "
                  "xmlns=\"http://www.w3.org/ns/widgets\">\n"
                  "    <content src=\"" +
                      startPage + "\" />\n" +
                      (appScheme ? "    <preference name=\"scheme\" value=\"app\" />\n" : "") +
                      (alternativeEngine ? "    <preference name=\"VelloraWebViewEngine\" "
                                           "value=\"VLRWKWebViewEngine\" />\n"
                                         : "") +
                      "    <feature name=\"BridgeEcho\"><param name=\"ios-package\" "
                      "value=\"BridgeEcho\" /></feature>\n"
                      "    <feature name=\"File\"><param name=\"ios-package\" "
                      "value=\"VLRFile\" /></feature>\n"
                      "    <feature name=\"SQLitePlugin\"><param name=\"ios-package\" "
                      "value=\"SQLitePlugin\" /></feature>\n"
                      "    <feature name=\"NativeStorage\"><param name=\"ios-package\" "
                      "value=\"NativeStorage\" /></feature>\n"
                      "    <feature name=\"Console\"><param name=\"ios-package\" "
                      "value=\"VLRLogger\" /></feature>\n"
                      // As every application has it: it lets the app scheme's pages load.
                      "    <feature name=\"IntentAndNavigationFilter\"><param "
                      "name=\"ios-package\" value=\"VLRIntentAndNavigationFilter\" "
                      "onload=\"true\" /></feature>\n"
                      "</widget>\n");
    }

    fs::path home() const { return root_.parent_path() / "home"; }

    std::vector<std::string> vellora(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> argv = {VELLORA_BINARY, "run", root_.string(), "--home",
                                         home().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

  private:
    fs::path root_;
};

// The page's "BENCH {...}" report from a running program.
Json pageReport(const std::vector<std::string>& argv, const std::string& what,
                Clock::duration patience = kPatience) {
    Child child(argv);
    const auto line =
        child.waitForLine([](const std::string& l) { return l.rfind("BENCH ", 0) == 0; }, patience);
    if (!line) {
        throw std::runtime_error(what + ": no report from the page; its output:\n" +
                                 child.output());
    }
    Json report = Json::parse(line->substr(6));
    if (report.contains("error")) {
        throw std::runtime_error(what + ": " + report["error"].get<std::string>());
    }
    return report;
}

// Seconds from spawning the program to its line saying the first page has loaded; the
// program's peak resident memory in MiB goes to `peakMiB` when given.
double startupSeconds(const std::vector<std::string>& argv, const std::string& loadedLine,
                      const std::string& what, double* peakMiB = nullptr,
                      double* dirtyMiB = nullptr, double* privateMiB = nullptr) {
    const auto start = Clock::now();
    Child child(argv);
    if (!child.waitForLine([&](const std::string& l) { return l == loadedLine; })) {
        throw std::runtime_error(what + ": the first page never loaded; output:\n" +
                                 child.output());
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // Read at once: the program begins to end only after it has printed the line.
    if (dirtyMiB != nullptr && privateMiB != nullptr) {
        *dirtyMiB = static_cast<double>(child.privateKiB(false)) / 1024.0;
        *privateMiB = static_cast<double>(child.privateKiB(true)) / 1024.0;
    }
    child.stop();
    if (peakMiB != nullptr) {
        *peakMiB = static_cast<double>(child.peakKiB()) / 1024.0;
    }
    return elapsed.count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianOf(const Json& list) {
    return median(list.get<std::vector<double>>());
}

void printRatio(const std::string& what, double ratio, const std::string& goal) {
    std::printf("ratio, %s: %.2f\u00d7 (%s)\n", what.c_str(), ratio, goal.c_str());
}

// Per second, from the median of the rounds of every report.
double perSecond(const std::vector<Json>& reports, const char* calls, const char* ms) {
    std::vector<double> times;
    for (const Json& report : reports) {
        for (const Json& time : report[ms]) {
            times.push_back(time.get<double>());
        }
    }
    return reports.front()[calls].get<double>() / (median(times) / 1000.0);
}

void roundTrips(const BenchBundle& bundle) {
    bundle.configure("roundtrip.html", false);
    // Two processes each, alternating, so a slow spell of the machine hits both sides.
    std::vector<Json> raw;
    std::vector<Json> ours;
    for (int i = 0; i < 2; ++i) {
        raw.push_back(pageReport({RAW_WEBKIT_ECHO, bundle.fileURL("roundtrip.html"), "--reply"},
                                 "raw round trips"));
        ours.push_back(pageReport(bundle.vellora(), "vellora round trips"));
    }
    const double rawSequential = perSecond(raw, "sequentialCalls", "sequentialMs");
    const double oursSequential = perSecond(ours, "sequentialCalls", "sequentialMs");
    const double rawPipelined = perSecond(raw, "pipelinedCalls", "pipelinedMs");
    const double oursPipelined = perSecond(ours, "pipelinedCalls", "pipelinedMs");
    std::printf("round trips per second, sequential: vellora %.0f, raw WebKitGTK %.0f\n",
                oursSequential, rawSequential);
    std::printf(
        "round trips per second, pipelined (%d at once): vellora %.0f, raw WebKitGTK "
        "%.0f\n",
        ours.front()["pipelinedCalls"].get<int>(), oursPipelined, rawPipelined);
    printRatio("sequential round trips per second, vellora against raw WebKitGTK replies",
               oursSequential / rawSequential, "goal: at least 0.9\u00d7");
    printRatio("pipelined round trips per second, vellora against raw WebKitGTK replies",
               oursPipelined / rawPipelined, "goal: at least 0.9\u00d7");
}

// A 1,000,000-character string (with two- and four-byte UTF-8 characters) echoed back
// to the page, one call at a time: the echo plug-in through the bridge against the bare
// program's reply, each round trip timed in the page.
void stringEcho(const BenchBundle& bundle) {
    bundle.configure("echo.html", false);
    std::vector<double> raw;
    std::vector<double> ours;
    Json sample;
    for (int i = 0; i < 2; ++i) {
        const Json rawReport = pageReport({RAW_WEBKIT_ECHO, bundle.fileURL("echo.html"), "--reply"},
                                          "raw string echo");
        const Json ourReport = pageReport(bundle.vellora(), "vellora string echo");
        for (const Json* report : {&rawReport, &ourReport}) {
            if ((*report)["length"] != 1000000) {
                throw std::runtime_error("the string echo sent " + (*report)["length"].dump() +
                                         " characters");
            }
        }
        for (const Json& time : rawReport["ms"]) {
            raw.push_back(time.get<double>());
        }
        for (const Json& time : ourReport["ms"]) {
            ours.push_back(time.get<double>());
        }
        sample = ourReport;
    }
    std::printf(
        "1 MB string echo (%d characters, %d UTF-8 bytes; median of rounds, per round trip): "
        "vellora %.2f ms, "
        "raw WebKitGTK %.2f ms\n",
        sample["length"].get<int>(), sample["utf8Bytes"].get<int>(), median(ours), median(raw));
    printRatio("1 MB string echo, vellora against raw WebKitGTK replies (time)",
               median(ours) / median(raw), "goal: at most 1.1\u00d7");
}

// Unsets variables for its lifetime; children started meanwhile do not see them.
class EnvironmentWithout {
  public:
    explicit EnvironmentWithout(std::vector<std::string> names) {
        for (auto& name : names) {
            if (const char* value = std::getenv(name.c_str())) {
                saved_.emplace_back(name, value);
                unsetenv(name.c_str());
            }
        }
    }
    EnvironmentWithout(const EnvironmentWithout&) = delete;
    EnvironmentWithout& operator=(const EnvironmentWithout&) = delete;
    ~EnvironmentWithout() {
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

bool hasRenderNode() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

void startup(const BenchBundle& bundle) {
    bundle.configure("startup.html", false);
    // Each program starts with its own rendering and accessibility defaults, as a user's
    // would, not with the ones the benchmark run forces for the other figures.
    const EnvironmentWithout defaults({"GSK_RENDERER", "GTK_A11Y"});
    // The bare program draws with the renderer vellora picks (cairo without a GPU render
    // node), so the figure compares the shells and not GTK's renderers.
    std::vector<std::string> raw = {RAW_WEBKIT_ECHO, bundle.fileURL("startup.html"),
                                    "--exit-on-load"};
    if (!hasRenderNode()) {
        raw.insert(raw.begin(), {"/usr/bin/env", "GSK_RENDERER=cairo"});
    }
    const auto ours = bundle.vellora({"--exit-on-load"});
    // One unmeasured run each for warm file caches, then alternate so drift hits both.
    startupSeconds(raw, "first page loaded", "raw start-up");
    startupSeconds(ours, "vellora: first page loaded", "vellora start-up");
    std::vector<double> rawTimes;
    std::vector<double> ourTimes;
    std::vector<double> rawPeaks;
    std::vector<double> ourPeaks;
    std::vector<double> rawPrivate;
    std::vector<double> ourPrivate;
    std::vector<double> rawDirty;
    std::vector<double> ourDirty;
    for (int i = 0; i < kStartupRuns; ++i) {
        double peak = 0;
        double held = 0;
        double dirty = 0;
        rawTimes.push_back(
            startupSeconds(raw, "first page loaded", "raw start-up", &peak, &dirty, &held));
        rawPeaks.push_back(peak);
        rawDirty.push_back(dirty);
        rawPrivate.push_back(held);
        ourTimes.push_back(startupSeconds(ours, "vellora: first page loaded", "vellora start-up",
                                          &peak, &dirty, &held));
        ourPeaks.push_back(peak);
        ourDirty.push_back(dirty);
        ourPrivate.push_back(held);
    }
    std::printf(
        "process start to first page loaded (median of %d): vellora %.0f ms, raw "
        "WebKitGTK %.0f ms\n",
        kStartupRuns, median(ourTimes) * 1000, median(rawTimes) * 1000);
    printRatio("start-up to first page loaded, vellora against raw WebKitGTK",
               median(ourTimes) / median(rawTimes), "goal: at most 1.0\u00d7");
    std::printf(
        "peak resident memory of the UI process (median): vellora %.1f MiB, raw WebKitGTK "
        "%.1f MiB\n",
        median(ourPeaks), median(rawPeaks));
    std::printf(
        "ratio, start-up peak memory of the UI process, vellora over raw WebKitGTK: "
        "%+.1f MiB (goal \u2264 +15 MiB)\n",
        median(ourPeaks) - median(rawPeaks));
    std::printf(
        "private memory of the UI process at first load (median), dirty / with clean file "
        "pages: vellora %.1f / %.1f MiB, raw WebKitGTK %.1f / %.1f MiB\n",
        median(ourDirty), median(ourPrivate), median(rawDirty), median(rawPrivate));
    std::printf(
        "ratio, private dirty memory of the UI process at first load, vellora over raw "
        "WebKitGTK: %+.1f MiB (goal \u2264 +3 MiB)\n",
        median(ourDirty) - median(rawDirty));
}

void files(const BenchBundle& bundle) {
    bundle.configure("files.html", true);
    const Json raw = pageReport(
        {RAW_WEBKIT_ECHO, bundle.fileURL("files.html"), "--allow-file-access"}, "raw files");
    const Json ours = pageReport(bundle.vellora(), "vellora files");
    for (const Json* report : {&raw, &ours}) {
        if ((*report)["mediaBytes"].get<std::size_t>() != kMediaBytes) {
            throw std::runtime_error("the media file arrived with " +
                                     (*report)["mediaBytes"].dump() + " bytes");
        }
    }
    if (raw["smallBytes"] != ours["smallBytes"]) {
        throw std::runtime_error("the small files arrived with different lengths");
    }
    const double oursSmall = medianOf(ours["smallMs"]);
    const double rawSmall = medianOf(raw["smallMs"]);
    const double oursMedia = medianOf(ours["mediaMs"]);
    const double rawMedia = medianOf(raw["mediaMs"]);
    std::printf("%d small files at once (median): app scheme %.1f ms, file URLs %.1f ms\n",
                kSmallFiles, oursSmall, rawSmall);
    std::printf("50 MB media file (median): app scheme %.1f ms, file URLs %.1f ms\n", oursMedia,
                rawMedia);
    printRatio("1,000 small files, app scheme handler against file URLs (time)",
               oursSmall / rawSmall, "no goal; lower is better");
    printRatio("50 MB media file, app scheme handler against file URLs (time)",
               oursMedia / rawMedia, "no goal; lower is better");
}

// Large binary results: files of 1, 16 and 256 MiB read whole through the file plug-in
// against fetch() of the same bytes from the app scheme, and how far reading the largest
// through the plug-in lifts the UI process's peak above fetching it.
void bytes(const BenchBundle& bundle) {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"bytes-1.bin", 1U << 20}, {"bytes-16.bin", 16U << 20}, {"bytes-256.bin", 256U << 20}};
    const fs::path documents = bundle.home() / "Documents";
    for (const auto& [name, size] : files) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; i += 4096) {
            content[i] = static_cast<char>(i / 4096);
        }
        writeFile(bundle.www() / name, content);
        writeFile(documents / name, content);
    }
    bundle.configure("bytes.html", true);
    const Json report = pageReport(bundle.vellora(), "vellora bytes", std::chrono::minutes(3));
    for (const auto& [name, size] : files) {
        if (report["bytes"][name].get<std::size_t>() != size) {
            throw std::runtime_error(name + " arrived with " + report["bytes"][name].dump() +
                                     " bytes");
        }
        const double plugin = medianOf(report["pluginMs"][name]);
        const double fetched = medianOf(report["fetchMs"][name]);
        std::printf("%s whole (median): file plug-in %.1f ms, fetch from the app scheme %.1f ms\n",
                    name.c_str(), plugin, fetched);
        printRatio(name + " read through the file plug-in against fetch() (time)", plugin / fetched,
                   "goal: at most 1.2\u00d7");
    }
    // Each way alone in a process of its own, so neither inherits the other's memory.
    double peaks[2] = {0, 0};
    const char* ways[2] = {"plugin", "fetch"};
    for (int i = 0; i < 2; ++i) {
        bundle.configure(std::string("bytes.html?only=") + ways[i], true);
        Child child(bundle.vellora());
        if (!child.waitForLine(
                [](const std::string& l) { return l.find("BENCH ") != std::string::npos; },
                std::chrono::minutes(2))) {
            throw std::runtime_error(std::string("bytes by ") + ways[i] + " never reported");
        }
        child.stop();
        peaks[i] = static_cast<double>(child.peakKiB()) / 1024.0;
    }
    std::printf(
        "peak resident memory reading 256 MiB once: file plug-in %.0f MiB, fetch %.0f MiB\n",
        peaks[0], peaks[1]);
    printRatio(
        "UI process's extra peak reading 256 MiB through the file plug-in, over the file size",
        (peaks[0] - peaks[1]) / 256.0, "goal: at most 2\u00d7");
    for (const auto& [name, size] : files) {
        std::error_code ignored;
        fs::remove(bundle.www() / name, ignored);
        fs::remove(documents / name, ignored);
    }
}

// A million rows read by SELECT * to the page: how far the UI process's peak rises above
// that of the same run without the read, against the size of the reply's JSON.
void rows(const BenchBundle& bundle) {
    double peaks[2] = {0, 0};
    Json reports[2];
    const char* pages[2] = {"rows.html", "rows.html?only=fill"};
    for (int i = 0; i < 2; ++i) {
        fs::remove_all(bundle.home());
        bundle.configure(pages[i], true);
        Child child(bundle.vellora());
        const auto line = child.waitForLine(
            [](const std::string& l) { return l.find("BENCH ") != std::string::npos; },
            std::chrono::minutes(3));
        if (!line) {
            throw std::runtime_error(std::string(pages[i]) + " never reported:\n" + child.output());
        }
        reports[i] = Json::parse(line->substr(line->find("BENCH ") + 6));
        child.stop();
        peaks[i] = static_cast<double>(child.peakKiB()) / 1024.0;
    }
    if (reports[0]["rows"] != 1000000) {
        throw std::runtime_error("SELECT * gave " + reports[0].dump());
    }
    const double json = reports[0]["jsonLength"].get<double>() / (1024.0 * 1024.0);
    std::printf(
        "1,000,000 rows by SELECT *: reply JSON %.0f MiB, UI process peak %.0f MiB against "
        "%.0f MiB without the read\n",
        json, peaks[0], peaks[1]);
    printRatio("UI process's extra peak for SELECT * of 1,000,000 rows, over the reply's JSON size",
               (peaks[0] - peaks[1]) / json, "goal: at most 3\u00d7");
}

// The alternative engine against the built-in one serving its app scheme: start-up, and
// the same files fetched by the same page through each engine's scheme handler.
void alternativeEngine(const BenchBundle& bundle) {
    std::vector<double> builtInTimes;
    std::vector<double> alternativeTimes;
    for (int i = 0; i <= kStartupRuns; ++i) {
        bundle.configure("startup.html", true);
        const double builtIn = startupSeconds(bundle.vellora({"--exit-on-load"}),
                                              "vellora: first page loaded", "built-in start-up");
        bundle.configure("startup.html", false, true);
        const double alternative =
            startupSeconds(bundle.vellora({"--exit-on-load"}), "vellora: first page loaded",
                           "alternative engine start-up");
        if (i > 0) {  // the first pair warms the file caches
            builtInTimes.push_back(builtIn);
            alternativeTimes.push_back(alternative);
        }
    }
    std::printf(
        "process start to first page loaded (median of %d): alternative engine %.0f ms, "
        "built-in engine %.0f ms\n",
        kStartupRuns, median(alternativeTimes) * 1000, median(builtInTimes) * 1000);
    printRatio("start-up to first page loaded, alternative engine against the built-in one",
               median(alternativeTimes) / median(builtInTimes), "goal: at most 1.05\u00d7");

    bundle.configure("files.html", true);
    const Json builtIn = pageReport(bundle.vellora(), "built-in engine files");
    bundle.configure("files.html", false, true);
    const Json alternative = pageReport(bundle.vellora(), "alternative engine files");
    if (builtIn["smallBytes"] != alternative["smallBytes"] ||
        alternative["mediaBytes"].get<std::size_t>() != kMediaBytes) {
        throw std::runtime_error("the files arrived with different lengths");
    }
    printRatio("1,000 small files in the page, alternative engine against the built-in one",
               medianOf(alternative["smallMs"]) / medianOf(builtIn["smallMs"]),
               "goal: at most 1.05\u00d7");
    printRatio("50 MB media file in the page, alternative engine against the built-in one",
               medianOf(alternative["mediaMs"]) / medianOf(builtIn["mediaMs"]),
               "goal: at most 1.05\u00d7");
}

// Milliseconds for `count` single-row INSERTs, each its own transaction, with
// synchronous=FULL: one durable write per row, as each key-value write is.
double sqliteAutocommitMs(const fs::path& file, int count) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + file.string());
    }
    auto run = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
        }
    };
    run("PRAGMA synchronous=FULL");
    run("DROP TABLE IF EXISTS kv");
    run("CREATE TABLE kv (k TEXT, v TEXT)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO kv VALUES (?, ?)", -1, &insert, nullptr);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string key = "key" + std::to_string(i % 20);
        const std::string value = "value " + std::to_string(i);
        sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
        }
        sqlite3_reset(insert);
    }
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    fs::remove(file);
    return elapsed.count();
}

// SQL from the page against IndexedDB in the same web view; key-value writes against
// SQLite inserts in autocommit mode on the same disk.
void storage(const BenchBundle& bundle) {
    bundle.configure("storage.html", false);
    // Thousands of durable writes: longer than the other pages take.
    const Json ours = pageReport(bundle.vellora(), "vellora storage", std::chrono::minutes(3));
    const int rows = ours["rows"].get<int>();
    const int puts = ours["puts"].get<int>();
    const double insert = medianOf(ours["insertMs"]);
    const double idbInsert = medianOf(ours["idbInsertMs"]);
    const double select = medianOf(ours["selectMs"]);
    const double idbGetAll = medianOf(ours["idbGetAllMs"]);
    const double kv = medianOf(ours["kvMs"]);
    fs::create_directories(bundle.home());
    std::vector<double> sqliteTimes;
    for (int i = 0; i < 3; ++i) {
        sqliteTimes.push_back(sqliteAutocommitMs(bundle.home() / "autocommit.db", puts));
    }
    const double autocommit = median(sqliteTimes);
    std::printf("%d rows from the page (median): INSERT %.0f ms, IndexedDB put %.0f ms\n", rows,
                insert, idbInsert);
    std::printf("%d rows to the page (median): SELECT * %.0f ms, IndexedDB getAll %.0f ms\n", rows,
                select, idbGetAll);
    std::printf(
        "%d durable writes (median): setItem from the page %.0f ms, SQLite autocommit "
        "INSERT with synchronous=FULL %.0f ms\n",
        puts, kv, autocommit);
    printRatio("10,000 SQL inserts from the page against IndexedDB (time)", insert / idbInsert,
               "goal: at most 0.5\u00d7");
    printRatio("10,000 rows read by SELECT * to the page against IndexedDB getAll (time)",
               select / idbGetAll, "goal: at most 1.0\u00d7");
    printRatio("1,000 durable setItem from the page against SQLite autocommit inserts (rate)",
               autocommit / kv, "goal: at least 0.5\u00d7");
}

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        std::cout << "webview_bench: skipped, it needs a display (run it under xvfb-run)\n";
        return 0;
    }
    char scratch[] = "/tmp/vellora-webview-bench-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::cerr << "webview_bench: no scratch folder\n";
        return 1;
    }
    int status = 0;
    try {
        const BenchBundle bundle(fs::path(scratch) / "bundle");
        // Each figure by name ("webview_bench storage"), or all of them.
        const std::vector<std::pair<std::string, void (*)(const BenchBundle&)>> figures = {
            {"roundtrips", roundTrips}, {"echo", stringEcho}, {"storage", storage},
            {"startup", startup},       {"files", files},     {"engines", alternativeEngine},
            {"bytes", bytes},           {"rows", rows},
        };
        for (const auto& [name, figure] : figures) {
            if (argc < 2 || std::find(argv + 1, argv + argc, name) != argv + argc) {
                figure(bundle);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "webview_bench: " << e.what() << '\n';
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
