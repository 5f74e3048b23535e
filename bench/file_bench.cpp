// The file plug-in's cost over the file itself, each against a raw loop in the same run:
//  - a 16 MiB file read whole through readAsArrayBuffer, up to the delivery script
//    that hands the bytes to the page, against a raw read of the same file plus the
//    base64 text of its bytes (the form in which bytes cross to script);
//  - 16 MiB written through write (a binary argument at position 0) until its reply
//    has become a delivery script, against a raw write and fsync of the same bytes (the
//    plug-in answers a write once it is on the disk).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "TestBridgeHost.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file/VLRFile.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace {

using namespace vellora;
namespace fs = std::filesystem;

constexpr std::size_t kBytes = 16 * 1024 * 1024;

// Fills the buffer from a xorshift generator with a fixed seed, so separate runs move the same
// bytes. The seed must not be zero, because shifts and xors of zero stay zero for good.
std::vector<std::uint8_t> makeBytes() {
    std::vector<std::uint8_t> bytes(kBytes);
    std::uint32_t state = 2463534242U;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Keeps the low 8 bits of the 32-bit state.
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

// The sandbox is set before anything asks for its documents folder and before the plug-in is
// initialized. The file written here as read.bin is the one the plug-in command later names under
// /persistent/.
struct Fixture {
    Fixture() {
        home = fs::temp_directory_path() / ("vellora-file-bench-" + std::to_string(::getpid()));
        fs::remove_all(home);
        platform::Sandbox::setCurrent(home);
        bytes = makeBytes();
        readPath = platform::Sandbox::current().documents() / "read.bin";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a benchmark opens the file.
        std::ofstream(readPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        host = test::TestBridgeHost::make();
        host->engine->recordAndAnswer = false;
        plugin = std::make_shared<VLRFile>();
        host->addPlugin("File", plugin);
        plugin->pluginInitialize();
    }
    // Lets go of the plug-in and the host before deleting the folder they work in.
    ~Fixture() {
        plugin.reset();
        host.reset();
        fs::remove_all(home);
    }

    // Runs the command and turns the main loop until its delivery script was evaluated.
    bool perform(const VLRInvokedUrlCommand& command) {
        // The target is taken before the command starts, so a script evaluated during
        // performAction itself still counts. With 7 evaluations so far the wait ends at 8. The
        // test is for equality, so a command must lead to exactly one script.
        const std::size_t target = host->engine->evaluations + 1;
        plugin->performAction(command.methodName(), command);
        return platform::RunLoop::runUntil([&] { return host->engine->evaluations == target; });
    }

    fs::path home;
    fs::path readPath;
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<test::TestBridgeHost> host;
    std::shared_ptr<VLRFile> plugin;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void Raw_Read16MiBAndBase64(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // The buffer is allocated inside the loop, so its cost belongs to the measured time.
        std::vector<std::uint8_t> bytes(kBytes);
        const int fd = ::open(f.readPath.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t done = 0;
        // A read may return fewer bytes than asked for, so the loop continues from where the last
        // one stopped. If the open failed, the loop is skipped, done stays 0 and the length check
        // below reports it.
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (done != kBytes) {
            state.SkipWithError("raw read was short");
        }
        // Encoding is part of the baseline because the plug-in's script carries the bytes as
        // base64: 16,777,216 bytes become 22,369,624 characters with padding.
        std::string text = platform::Base64::encode(bytes);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void Plugin_ReadAsArrayBuffer16MiB(benchmark::State& state) {
    auto& f = fixture();
    // Built once outside the loop, so making the command is not timed. The arguments 0 and kBytes
    // span the whole file.
    const VLRInvokedUrlCommand command(
        Json::array({"vlrfile://localhost/persistent/read.bin", 0, kBytes}), "File1", "File",
        "readAsArrayBuffer");
    for (auto _ : state) {
        if (!f.perform(command)) {
            state.SkipWithError("no delivery script was produced");
            // SkipWithError does not leave the loop by itself; without the break, the next
            // iteration could wait for a script again.
            break;
        }
    }
    // The script holds the base64 text of every byte.
    if (f.host->engine->lastScriptLength < kBytes / 3 * 4) {
        // The integer division rounds down, which puts the bound at 22,369,620, four below the
        // padded base64 length, so a script with the full text passes it.
        state.SkipWithError("the delivery script does not hold the bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void Raw_Write16MiB(benchmark::State& state) {
    auto& f = fixture();
    const fs::path path = platform::Sandbox::current().documents() / "raw-write.bin";
    for (auto _ : state) {
        // O_TRUNC empties the file left by the previous iteration, so the 16 MiB are written anew.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (fd >= 0 && done < f.bytes.size()) {
            const ssize_t n = ::write(fd, f.bytes.data() + done, f.bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // The sync stays inside the timed loop. Without it the baseline could stop at the page
        // cache while the plug-in waits for the disk.
        if (fd >= 0 && ::fsync(fd) != 0) {
            state.SkipWithError("raw fsync failed");
        }
        ::close(fd);
        if (done != kBytes) {
            state.SkipWithError("raw write was short");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void Plugin_Write16MiB(benchmark::State& state) {
    auto& f = fixture();
    // The binary argument is made before the loop, so copying the bytes into it is not measured.
    // The final 0 is the write position; starting there again keeps the file at 16 MiB however
    // many iterations run.
    const VLRInvokedUrlCommand command(
        Json::array({"vlrfile://localhost/persistent/plugin-write.bin", Json::binary(f.bytes), 0}),
        "File2", "File", "write");
    for (auto _ : state) {
        if (!f.perform(command)) {
            state.SkipWithError("no delivery script was produced");
            break;
        }
    }
    std::error_code ec;
    // On an error such as a missing file, this overload returns the largest value of its type,
    // which differs from kBytes and so ends in the same message.
    if (fs::file_size(platform::Sandbox::current().documents() / "plugin-write.bin", ec) !=
        kBytes) {
        state.SkipWithError("the plug-in did not write every byte");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// Wall time also decides how many iterations run, since waiting for the disk or for another thread
// hardly shows in this thread's CPU time.
BENCHMARK(Raw_Read16MiBAndBase64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Plugin_ReadAsArrayBuffer16MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(Raw_Write16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Plugin_Write16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vellora::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << '\n';
    const std::string goal = " (goal: within 1.5)";
    // The ratio is plug-in time over raw time, so 30 ms against 25 ms prints 1.2. Nothing is
    // printed unless both benchmarks ran, and a missed goal still exits with 0.
    reporter.printRatio(
        "readAsArrayBuffer of 16 MiB up to the delivery script, against a raw "
        "read plus base64",
        "Plugin_ReadAsArrayBuffer16MiB", "Raw_Read16MiBAndBase64", goal);
    reporter.printRatio("write of 16 MiB, against a raw write and fsync", "Plugin_Write16MiB",
                        "Raw_Write16MiB", goal);
    benchmark::Shutdown();
    return 0;
}
