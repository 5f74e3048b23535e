// The file transfer plug-in against the curl tool on a local server, each pair in the
// same run:
//  - a 200 MiB download into "persistent", every progress event delivered through the
//    command delegate, against `curl -o` of the same URL;
//  - a 200 MiB upload of a file from the sandbox against `curl -T` of the same file;
// with the growth of the process's peak memory (bodies are streamed, never held).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "RatioReporter.h"
#include "RecordingCommandDelegate.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file-transfer/VLRFileTransfer.h"
#include "plugins/file/VLRFile.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace {

using namespace vellora;
namespace fs = std::filesystem;

// Comes to 209,715,200 bytes. It sets the streamed reply, the size check after a download and the
// length of the upload source, so both directions move the same amount.
constexpr std::uint64_t kBytes = 200ULL * 1024 * 1024;

// Built on the first call and shared by the plug-in and curl benchmarks, so both sides of a pair
// talk to the same server. Any target other than "/big", such as the upload's "/up", gets the
// short "stored" reply.
test::LoopbackHttpServer& server() {
    static test::LoopbackHttpServer served([](const test::ServedRequest& request) {
        test::ServedReply reply;
        if (request.target == "/big") {
            reply.streamedLength = kBytes;
        } else {
            reply.body = "stored";
        }
        return reply;
    });
    // A static initialiser runs the call just once, before the first caller gets the server.
    // Keeping the uploaded bodies would add 200 MiB a run to the peak memory measured in this
    // process.
    static const bool dropBodies = [] {
        served.setKeepBodies(false);
        return true;
    }();
    (void)dropBodies;
    return served;
}

// Counts every result (progress included) and keeps only the last one.
class Delegate : public test::RecordingCommandDelegate {
  public:
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view name) override {
        return name == "File" ? file : nullptr;
    }
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        ++delivered;
        // Latches on the first result that does not keep its callback, which is the final one;
        // progress results leave it false. run() clears it before the next action.
        finished = finished || !result.keepCallback();
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    std::shared_ptr<VLRFile> file;
    long delivered = 0;
    bool finished = false;
};

// Prepares one sandbox, both plug-ins and the upload source for the whole process. The sandbox
// must be set before documents() is asked for, and the delegate needs its File plug-in before a
// transfer can look it up by name.
struct Fixture {
    Fixture() {
        // The process id keeps two simultaneous runs apart; the removal below clears leftovers
        // from an earlier process that had the same id.
        home = fs::temp_directory_path() / ("vellora-transfer-bench-" + std::to_string(::getpid()));
        fs::remove_all(home);
        platform::Sandbox::setCurrent(home);
        fs::create_directories(platform::Sandbox::current().documents());
        delegate->file = std::make_shared<VLRFile>();
        delegate->file->setCommandDelegate(delegate);
        delegate->file->pluginInitialize();
        plugin = std::make_shared<VLRFileTransfer>();
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
        source = platform::Sandbox::current().documents() / "source.bin";
        std::ofstream out(source, std::ios::binary);
        const std::string block(1024 * 1024, 'u');
        // 209,715,200 / 1,048,576 gives 200 blocks. The stream closes when the constructor ends,
        // so the file is complete before an upload reads it.
        for (std::uint64_t i = 0; i < kBytes / block.size(); ++i) {
            out << block;
        }
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // Starts the action and turns the main loop until the final result arrives or 120 seconds
    // pass. A time-out returns false before replies is touched. Clearing replies first means
    // begin() is this run's entry, as every run uses the callback id "b".
    bool run(const std::string& action, Json arguments) {
        delegate->replies.clear();
        delegate->finished = false;
        plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), "b", "FileTransfer", action));
        platform::RunLoop::runUntil([&] { return delegate->finished; }, std::chrono::seconds(120));
        return delegate->finished &&
               delegate->replies.begin()->second.status() == VLRCommandStatus::OK;
    }

    fs::path home;
    fs::path source;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<VLRFileTransfer> plugin;
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// Reads the peak resident size from the kernel: a line "VmHWM:   51200 kB" gives 51200, since
// strtol skips the blanks after the six-character label and stops at the unit. The mark does not
// fall when memory is freed. Without such a line the result is 0.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

void BM_PluginDownload(benchmark::State& state) {
    auto& f = fixture();
    const auto target = platform::Sandbox::current().documents() / "big.bin";
    // The vlrfile URL and `target` have to name the same file, because the size check in the loop
    // looks at `target`.
    const Json arguments = {server().url("/big"), "vlrfile://localhost/persistent/big.bin", false,
                            "d", nullptr};
    f.delegate->delivered = 0;
    const long before = peakKiB();
    for (auto _ : state) {
        if (!f.run("download", arguments) || fs::file_size(target) != kBytes) {
            state.SkipWithError("the download failed");
        }
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(peakKiB() - before) / 1024.0;
    // run() does not reset the count, so it covers all iterations: 600 results over 3 iterations
    // show as 200.
    state.counters["results_per_run"] =
        static_cast<double>(f.delegate->delivered) / static_cast<double>(state.iterations());
    fs::remove(target);
}
// Wall-clock time is needed because curl works in a child process, whose processor time would not
// count as this one's.
BENCHMARK(BM_PluginDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlToolDownload(benchmark::State& state) {
    const auto target = fixture().home / "curl-big.bin";
    const std::string command =
        "curl -s -o '" + target.string() + "' '" + server().url("/big") + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
        }
    }
    fs::remove(target);
}
BENCHMARK(BM_CurlToolDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PluginUpload(benchmark::State& state) {
    auto& f = fixture();
    // The list is positional: source path first, URL second, headers ninth and method last. PUT
    // matches what curl -T sends over HTTP.
    const Json arguments = {f.source.string(),
                            server().url("/up"),
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            false,
                            false,
                            Json{{"Content-Type", "application/octet-stream"}},
                            "u",
                            "PUT"};
    // The download benchmark is registered earlier and may already have raised the mark, so the
    // counter shows only what the upload adds above it. With 80 MiB reached before and 70 MiB
    // needed now, it reads 0.
    const long before = peakKiB();
    for (auto _ : state) {
        if (!f.run("upload", arguments)) {
            state.SkipWithError("the upload failed");
        }
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(peakKiB() - before) / 1024.0;
}
BENCHMARK(BM_PluginUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlToolUpload(benchmark::State& state) {
    // Without "Expect:" the tool waits a second for a 100 Continue the server never sends;
    // the plug-in sends no Expect either.
    const std::string command = "curl -s -o /dev/null -H 'Expect:' -T '" +
                                fixture().source.string() + "' '" + server().url("/up") + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
        }
    }
}
BENCHMARK(BM_CurlToolUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Writes the 200 MiB source before any benchmark starts; the static's destructor removes the
    // folder after main returns.
    fixture();
    vellora::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("200 MiB download / curl -o", "BM_PluginDownload", "BM_CurlToolDownload",
                        " (goal <= 1.15; peak growth in the counter, goal < 32 MiB)");
    reporter.printRatio("200 MiB upload / curl -T", "BM_PluginUpload", "BM_CurlToolUpload",
                        " (goal <= 1.2; peak growth in the counter, goal < 32 MiB)");
    benchmark::Shutdown();
    return 0;
}
