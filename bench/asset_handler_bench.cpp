// The alternative engine's asset handler against the built-in engine's scheme handler on
// the same files, in the same run, without a web engine in between (the scripted web view
// stands in): 1,000 small files answered one after another, and a 50 MB media file read
// in 1 MiB ranges from the start, as a video element asks for it. They share the file
// and answer code, so the goal is parity.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "RatioReporter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebView.h"
#include "shell/VLRViewController.h"
#include "webview/KSTAssetHandler.h"
#include "webview/VLRURLSchemeHandler.h"

namespace {

using namespace vellora;
namespace fs = std::filesystem;

// Media length is a whole number of chunks, 50 of 1 MiB, so the range loop ends exactly on the
// last byte. A size that is not a multiple would make the final range run past the end of the
// file.
constexpr int kSmallFiles = 1000;
constexpr std::size_t kMediaBytes = 50u * 1024 * 1024;
constexpr std::size_t kChunk = 1024 * 1024;

// Writes the test files first, then sets the process-wide platform state, then builds the two
// handlers over the same www folder. The process id in the folder name keeps concurrent runs
// apart.
struct Fixture {
    Fixture() {
        root = fs::temp_directory_path() / ("vellora-asset-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path www = root / "bundle" / "www";
        fs::create_directories(www / "small");
        // File i holds its number and 400 copies of one letter, so contents differ between
        // neighbours. File 27 gets 'b' (27 % 26 = 1) and is 415 bytes long: 14 for the first line,
        // 401 for the second.
        for (int i = 0; i < kSmallFiles; ++i) {
            std::ofstream(www / "small" / fmt::format("f{}.txt", i))
                << "small file " << i << '\n'
                << std::string(400, static_cast<char>('a' + i % 26)) << '\n';
        }
        std::ofstream(www / "index.html") << "<html></html>";
        std::ofstream(root / "bundle" / "config.xml") << "<?xml version=\"1.0\"?><widget/>";
        std::ofstream(root / "bundle" / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
               "</key><string>org.example.bench</string></dict></plist>";
        // One byte per 4096 is set to the block's number cut to a char, so block 1 starts with 1
        // and block 257 starts with 1 again. The rest stays zero.
        std::string media(kMediaBytes, '\0');
        for (std::size_t i = 0; i < media.size(); i += 4096) {
            media[i] = static_cast<char>(i / 4096);
        }
        std::ofstream(www / "big.mp4", std::ios::binary) << media;

        platform::Log::setSink([](std::string_view) {});
        platform::Bundle::setMainBundlePath(root / "bundle");
        platform::Sandbox::setCurrent(root / "home");
        // The factory has to be in place before the web view is created on the next line.
        platform::WebView::setBackendFactory(platform::WebView::scriptedBackendFactory());
        webView = platform::WebView::create({}, platform::WebViewConfiguration{});
        controller = VLRViewController::create<VLRViewController>();
        controller->setWwwFolderName("www");
        controller->setAppScheme("app");
        // This handler is given the controller, which holds the folder name and the "app" scheme;
        // the other one takes its folder and the "kestu" scheme directly. The benchmark URLs must
        // use the matching scheme.
        builtIn = std::make_shared<VLRURLSchemeHandler>(controller);
        asset = std::make_shared<KSTAssetHandler>(www, "kestu");
    }
    // The error_code overload keeps a failed cleanup from throwing out of the destructor, which
    // would end the process.
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    std::shared_ptr<platform::WebView> webView;
    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VLRURLSchemeHandler> builtIn;
    std::shared_ptr<KSTAssetHandler> asset;
};

// Built on the first call. The benchmarks call it while preparing arguments, before their timing
// loop starts, so writing the files is not measured.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Sends one request and returns the number of body bytes received. An empty range sends no Range
// header and so asks for the whole file.
std::uint64_t answer(platform::URLSchemeHandler& handler, const std::string& url,
                     const std::string& range = "") {
    platform::URLRequest request(*platform::URL::URLWithString(url));
    if (!range.empty()) {
        request.headers["Range"] = range;
    }
    auto task = std::make_shared<platform::URLSchemeTask>(std::move(request),
                                                          platform::URLSchemeTask::Completion{});
    handler.startURLSchemeTask(*fixture().webView, task);
    // The state is read straight after the start call with no run loop turned in between, so a
    // handler must finish the task before it returns. Both 200 and 206 pass here; a wrong length
    // is left to the caller to notice.
    if (task->state() != platform::URLSchemeTask::State::Finished ||
        task->response()->statusCode >= 300) {
        throw std::runtime_error("not answered: " + url);
    }
    return task->receivedLength();
}

// One iteration covers the 1,000 files, so the reported time is per thousand. The server text is
// scheme and host without a trailing slash.
void smallFiles(benchmark::State& state, platform::URLSchemeHandler& handler,
                const std::string& server) {
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        for (int i = 0; i < kSmallFiles; ++i) {
            bytes += answer(handler, server + "/small/f" + std::to_string(i) + ".txt");
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void mediaRanges(benchmark::State& state, platform::URLSchemeHandler& handler,
                 const std::string& server) {
    for (auto _ : state) {
        std::uint64_t bytes = answer(handler, server + "/big.mp4", "bytes=0-1");
        // Range ends are inclusive, hence the minus one: the first request is bytes=0-1048575 and
        // the fiftieth is bytes=51380224-52428799.
        for (std::size_t at = 0; at < kMediaBytes; at += kChunk) {
            bytes += answer(handler, server + "/big.mp4",
                            "bytes=" + std::to_string(at) + "-" + std::to_string(at + kChunk - 1));
        }
        // The extra 2 are the bytes of the opening 0-1 probe, so the expected sum is 52,428,802. A
        // handler that ignored the range and sent the whole file would overshoot it.
        if (bytes != kMediaBytes + 2) {
            throw std::runtime_error("the media file arrived with the wrong length");
        }
    }
}

void BuiltIn_1000SmallFiles(benchmark::State& state) {
    smallFiles(state, *fixture().builtIn, "app://localhost");
}
void Asset_1000SmallFiles(benchmark::State& state) {
    smallFiles(state, *fixture().asset, "kestu://localhost");
}
void BuiltIn_50MBMediaInRanges(benchmark::State& state) {
    mediaRanges(state, *fixture().builtIn, "app://localhost");
}
void Asset_50MBMediaInRanges(benchmark::State& state) {
    mediaRanges(state, *fixture().asset, "kestu://localhost");
}

// Interleaved so that a slow spell of the machine hits both sides.
BENCHMARK(BuiltIn_1000SmallFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Asset_1000SmallFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BuiltIn_50MBMediaInRanges)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Asset_50MBMediaInRanges)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vellora::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << '\n';
    const std::string goal = " (goal: at most 1.05)";
    // The names must equal the benchmark function names. If one was renamed or filtered out on the
    // command line, the ratio line is silently left out. Times of 10.2 ms against 10 ms print
    // 1.02; the goal is only text and does not change the exit code.
    reporter.printRatio("1,000 small files, asset handler against the built-in handler",
                        "Asset_1000SmallFiles", "BuiltIn_1000SmallFiles", goal);
    reporter.printRatio("50 MB media in 1 MiB ranges, asset handler against the built-in handler",
                        "Asset_50MBMediaInRanges", "BuiltIn_50MBMediaInRanges", goal);
    benchmark::Shutdown();
    return 0;
}
