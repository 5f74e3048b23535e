// The bridge's cost per command: a 1,000-entry batch parsed, dispatched to the
// echo plug-in and answered with a delivery script for every result, against the
// JSON library alone parsing and writing the same text.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>

#include "RatioReporter.h"
#include "TestBridgeHost.h"
#include "platform/dispatch/RunLoop.h"
#include "plugins/echo/BridgeEcho.h"

namespace {

using namespace vellora;

constexpr int kCommands = 1000;

std::string makeBatch() {
    Json batch = Json::array();
    for (int i = 0; i < kCommands; ++i) {
        batch.push_back(Json::array({"Echo" + std::to_string(i), "Echo", "echo",
                                     Json::array({{{"id", i},
                                                   {"name", "item " + std::to_string(i)},
                                                   {"tags", {"a", "b"}},
                                                   {"score", i * 0.5}}})}));
    }
    return batch.dump();
}

const std::string& batchText() {
    static const std::string text = makeBatch();
    return text;
}

void Baseline_JsonParseAndDump(benchmark::State& state) {
    for (auto _ : state) {
        Json parsed = Json::parse(batchText());
        std::string written = parsed.dump();
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}

void Bridge_BatchThroughQueueToEcho(benchmark::State& state) {
    auto host = test::TestBridgeHost::make();
    host->engine->recordAndAnswer = false;
    host->addPlugin("Echo", std::make_shared<BridgeEcho>());
    for (auto _ : state) {
        const std::size_t target = host->engine->evaluations + kCommands;
        host->queue->enqueueCommandBatch(batchText());
        host->queue->executePending();
        // Long batches parse in the background and run over several main-loop turns.
        platform::RunLoop::runUntil([&] { return host->engine->evaluations == target; });
    }
    if (host->engine->lastScriptLength == 0) {
        state.SkipWithError("no delivery script was produced");
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}

BENCHMARK(Baseline_JsonParseAndDump)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Bridge_BatchThroughQueueToEcho)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Real time: the bridge's batch also waits for its background parse.
    vellora::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string baseline = "Baseline_JsonParseAndDump";
    const std::string bridge = "Bridge_BatchThroughQueueToEcho";
    if (reporter.has(baseline) && reporter.has(bridge)) {
        std::cout << "\ncommands per second (real time): bridge "
                  << static_cast<long>(kCommands / reporter.secondsOf(bridge)) << ", baseline "
                  << static_cast<long>(kCommands / reporter.secondsOf(baseline)) << '\n';
    }
    reporter.printRatio("bridge against JSON parse and dump (time per batch)", bridge, baseline,
                        " (goal: within 3)");
    benchmark::Shutdown();
    return 0;
}
