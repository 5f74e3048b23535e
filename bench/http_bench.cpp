// The HTTP plug-in's cost over libcurl, each against a baseline in the same run:
//  - 1,000 small GETs over one keep-alive connection to a local server, each a "get"
//    command in and its response dictionary out, against a raw libcurl easy loop making
//    the same requests;
//  - 1,000 sequential HTTPS GETs the same way, the plug-in keeping its TLS connection (the
//    trust policy runs once per connection) against libcurl reusing its own;
//  - a 200 MiB downloadFile into the sandbox against `curl -o` of the same URL, with the
//    growth of the process's peak memory (the body is streamed, never held).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "RatioReporter.h"
#include "RecordingCommandDelegate.h"
#include "TestCertificates.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/http/VelloraHttpPlugin.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace {

using namespace vellora;
namespace fs = std::filesystem;

constexpr int kRequests = 1000;
constexpr std::uint64_t kDownloadBytes = 200ULL * 1024 * 1024;

// Shared by the plug-in and the raw baselines, so both sides face the same replies. The raw loops
// block their thread inside libcurl, so the server has to answer without that thread's help.
test::LoopbackHttpServer& server() {
    static test::LoopbackHttpServer served([](const test::ServedRequest& request) {
        test::ServedReply reply;
        if (request.target == "/big") {
            // The large reply is described by its length alone, with no 200 MiB body built here;
            // other targets get the 10-byte text.
            reply.streamedLength = kDownloadBytes;
        } else {
            reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
            reply.body = "small body";
        }
        return reply;
    });
    return served;
}

test::TestCertificates& certificates() {
    static test::TestCertificates made;
    return made;
}

// Calling certificates() while this static is being built completes the certificates first, so
// they are also destroyed after the server at exit.
test::LoopbackHttpServer& tlsServer() {
    static test::LoopbackHttpServer served(
        [](const test::ServedRequest&) {
            test::ServedReply reply;
            reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
            reply.body = "small body";
            return reply;
        },
        test::LoopbackHttpServer::Tls{certificates().server, {}, std::nullopt});
    return served;
}

// One plug-in instance serves all the plug-in benchmarks, so its connections and its trust mode
// carry over from one to the next.
struct PluginFixture {
    PluginFixture() {
        home = fs::temp_directory_path() / ("vellora-http-bench-" + std::to_string(::getpid()));
        fs::remove_all(home);
        platform::Sandbox::setCurrent(home);
        plugin = std::make_shared<VelloraHttpPlugin>();
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }
    ~PluginFixture() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // One command, pumped until its reply is there.
    bool run(const std::string& action, Json arguments) {
        // An old reply left in the map would end the wait at once and be taken for the new
        // command's answer.
        delegate->replies.clear();
        plugin->performAction(action,
                              VLRInvokedUrlCommand(std::move(arguments), "b", "Http", action));
        platform::RunLoop::runUntil([&] { return !delegate->replies.empty(); },
                                    std::chrono::seconds(60));
        // The wait also ends after 60 seconds with nothing received, so emptiness is tested again
        // before the first reply is read. Any status other than OK counts as failure.
        return !delegate->replies.empty() &&
               delegate->replies.begin()->second.status() == VLRCommandStatus::OK;
    }

    fs::path home;
    // Made by its initializer, before the constructor body passes it to the plug-in. Being
    // declared before the plug-in, it is also destroyed after it.
    std::shared_ptr<test::RecordingCommandDelegate> delegate =
        std::make_shared<test::RecordingCommandDelegate>();
    std::shared_ptr<VelloraHttpPlugin> plugin;
};

PluginFixture& fixture() {
    static PluginFixture made;
    return made;
}

// Requests are strictly sequential, since run returns only once the reply is in. One iteration is
// 1,000 requests, so the time is per thousand.
void BM_PluginGets(benchmark::State& state) {
    auto& f = fixture();
    const Json arguments = {server().url("/small"), Json::object(), 0, 10, true, "text", "id"};
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            if (!f.run("get", arguments)) {
                state.SkipWithError("a request failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_PluginGets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PluginHttpsGets(benchmark::State& state) {
    auto& f = fixture();
    // The test CA is in no store: "nocheck" still runs the trust policy on each connection.
    f.run("setServerTrustMode", Json{"nocheck"});
    const Json arguments = {tlsServer().url("/small"), Json::object(), 0, 10, true, "text", "id"};
    // The server's count is cumulative, so the difference taken after the loop gives the
    // connections opened by this run alone. A value near 1 shows that the connection was reused;
    // one near 1,000 per iteration would mean a handshake for each request.
    const int before = tlsServer().connections();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            if (!f.run("get", arguments)) {
                state.SkipWithError("a request failed");
                return;
            }
        }
    }
    state.counters["connections"] = tlsServer().connections() - before;
    // The plug-in is shared, so the mode is put back for the benchmarks that run after this one.
    f.run("setServerTrustMode", Json{"default"});
}
BENCHMARK(BM_PluginHttpsGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Declared ahead because the next function passes its address to libcurl before the definition
// appears.
std::size_t discard(char*, std::size_t size, std::size_t count, void*);

void BM_RawCurlHttpsGets(benchmark::State& state) {
    // A single handle serves the whole loop. libcurl keeps the connection in the handle between
    // transfers, and a new handle per request would pay for a handshake each time.
    CURL* easy = curl_easy_init();
    const std::string url = tlsServer().url("/small");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    // The test certificate's CA is in no store, so the transfer would fail with verification on.
    // The values are written as 0L because the function is variadic and these options are read as
    // long.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    const int before = tlsServer().connections();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            if (curl_easy_perform(easy) != CURLE_OK) {
                state.SkipWithError("a request failed");
            }
        }
    }
    state.counters["connections"] = tlsServer().connections() - before;
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_RawCurlHttpsGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Must return the full number of bytes offered, 10 for a body delivered as 1 times 10. A different
// number tells libcurl that writing failed, and it aborts the transfer.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

void BM_RawCurlGets(benchmark::State& state) {
    CURL* easy = curl_easy_init();
    const std::string url = server().url("/small");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            if (curl_easy_perform(easy) != CURLE_OK) {
                state.SkipWithError("a request failed");
            }
        }
    }
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_RawCurlGets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory so far, in KiB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can match only at the start of the line. The label
        // is six characters long, hence the + 6; strtol then skips the blanks and stops at the
        // unit, so "VmHWM:   52340 kB" gives 52340.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Times the download into one target file that is reused by the iterations. The peak never falls
// by itself, so the counter shows growth over the highest size reached earlier in the process, not
// over its current size.
void BM_PluginDownload(benchmark::State& state) {
    auto& f = fixture();
    const auto target = platform::Sandbox::current().documents() / "big.bin";
    const Json arguments = {
        server().url("/big"), Json::object(), target.string(), 0, 60, true, "d"};
    const long before = peakKiB();
    for (auto _ : state) {
        // The size is looked up only after the command succeeded, as the file may not exist
        // otherwise and this overload of file_size throws.
        if (!f.run("downloadFile", arguments) || fs::file_size(target) != kDownloadBytes) {
            state.SkipWithError("the download failed");
        }
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(peakKiB() - before) / 1024.0;
    fs::remove(target);
}
// A fixed count of 3 limits the run to 600 MiB. Such settings are appended to the benchmark's name
// after a slash, which the reporter cuts off, so main can look it up by the bare function name.
BENCHMARK(BM_PluginDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlToolDownload(benchmark::State& state) {
    const auto target = fixture().home / "curl-big.bin";
    // The quotes keep the shell from splitting or expanding the path and the URL. The measured
    // time includes starting the shell and the curl process.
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

}  // namespace

int main(int argc, char** argv) {
    // Comes before the servers and the plug-in exist, because libcurl's global setup is not
    // guaranteed to be thread-safe if it is left to the first easy handle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    vellora::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair names the plug-in's benchmark first and the baseline second, so 1.3 means 30
    // percent slower than the baseline. The goals are printed beside the figures and do not affect
    // the exit code.
    reporter.printRatio("1,000 GETs through the plug-in / raw libcurl", "BM_PluginGets",
                        "BM_RawCurlGets", " (goal <= 1.3)");
    reporter.printRatio("1,000 HTTPS GETs through the plug-in / raw libcurl", "BM_PluginHttpsGets",
                        "BM_RawCurlHttpsGets", " (goal <= 1.5)");
    reporter.printRatio("200 MiB downloadFile / curl -o", "BM_PluginDownload",
                        "BM_CurlToolDownload",
                        " (goal <= 1.1; peak growth in the counter, goal < 32 MiB)");
    benchmark::Shutdown();
    return 0;
}
