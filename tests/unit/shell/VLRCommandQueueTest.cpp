#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include "LogCapture.h"
#include "RecorderPlugin.h"
#include "TestBridgeHost.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Utf16.h"
#include "plugins/echo/BridgeEcho.h"
#include "shell/VLRCommandQueue.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;
using platform::RunLoop;

// Holds every thread of the shared background queue until released, so a test
// can tell work parsed on the calling thread from work sent to the background.
class BackgroundGate {
  public:
    BackgroundGate() {
        auto& queue = platform::BackgroundQueue::shared();
        for (unsigned i = 0; i < queue.threadCount(); ++i) {
            queue.submit([this] {
                ++parked_;
                {
                    std::unique_lock lock(mutex_);
                    opened_.wait(lock, [this] { return open_; });
                }
                ++left_;
            });
        }
        while (parked_ < queue.threadCount()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // Waits for every worker to leave, so none touches the gate after it is gone.
    ~BackgroundGate() {
        release();
        while (left_ < parked_) {
            std::this_thread::sleep_for(1ms);
        }
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::atomic<unsigned> parked_{0};
    std::atomic<unsigned> left_{0};
};

std::string entry(const std::string& service, const std::string& action, const Json& args,
                  const Json& callbackId = "cb") {
    return Json::array({callbackId, service, action, args}).dump();
}

std::string batch(std::initializer_list<std::string> entries) {
    std::string text = "[";
    for (const auto& e : entries) {
        text += (text.size() > 1 ? "," : "") + e;
    }
    return text + "]";
}

// A batch of one "record" command, padded with the filler to exactly `units` UTF-16 code units.
std::string batchOfLength(std::size_t units, const std::string& filler) {
    const std::string head = R"([["cb","Rec","record",[")";
    const std::string tail = R"("]]])";
    std::string text = head;
    while (platform::utf16Length(text) + platform::utf16Length(tail) < units) {
        text += filler;
    }
    return text + tail;
}

class VLRCommandQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = test::TestBridgeHost::make();
        recorder = std::make_shared<test::RecorderPlugin>();
        host->addPlugin("Rec", recorder);
        host->addPlugin("Echo", std::make_shared<BridgeEcho>());
    }

    VLRCommandQueue& queue() { return *host->queue; }

    std::shared_ptr<test::TestBridgeHost> host;
    std::shared_ptr<test::RecorderPlugin> recorder;
};

TEST_F(VLRCommandQueueTest, ResultsOfABatchReachScriptInTheSameTurn) {
    queue().enqueueCommandBatch(batch(
        {entry("Echo", "echo", {"say \"hi\""}, "Svc123"), entry("echo", "fail", {1}, "Svc124")}));
    queue().executePending();
    EXPECT_FALSE(queue().currentlyExecuting());
    EXPECT_EQ(host->engine->evaluated,
              (std::vector<std::string>{
                  R"(vellora.require('vellora/exec').nativeCallback('Svc123',1,"say \"hi\"",0, 0))",
                  R"(vellora.require('vellora/exec').nativeCallback('Svc124',9,1,0, 0))",
              }));
}

TEST_F(VLRCommandQueueTest, ShortBatchesParseOnTheCallerLongOnesInTheBackground) {
    const struct {
        const char* what;
        std::size_t units;
        const char* filler;
        bool parsedOnCaller;
    } cases[] = {
        {"4095 units", 4095, "x", true},
        {"4096 units", 4096, "x", false},
        {"4095 units in more bytes", 4095, "\xC3\xA9", true},  // é: one unit, two bytes
        {"4096 units of surrogate pairs", 4096, "\xF0\x9F\x98\x80", false},  // two units each
    };
    for (const auto& c : cases) {
        recorder->recorded.clear();
        const std::string text = batchOfLength(c.units, c.filler);
        ASSERT_EQ(platform::utf16Length(text), c.units) << c.what;
        {
            BackgroundGate gate;
            queue().enqueueCommandBatch(text);
            queue().executePending();
            EXPECT_EQ(recorder->recorded.size(), c.parsedOnCaller ? 1u : 0u) << c.what;
        }
        EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 1; })) << c.what;
    }
}

TEST_F(VLRCommandQueueTest, ALongBatchIsNotOvertakenByAShortOneBehindIt) {
    std::string big = "[";
    for (int i = 0; i < 200; ++i) {
        big += (i ? "," : "") + entry("Rec", "record", {"big" + std::to_string(i)});
    }
    big += "]";
    ASSERT_GT(big.size(), 4096u);
    {
        BackgroundGate gate;
        queue().enqueueCommandBatch(big);
        queue().enqueueCommandBatch(batch({entry("Rec", "record", {"small"})}));
        queue().executePending();
        EXPECT_TRUE(recorder->recorded.empty()) << "the parsed small batch waits for the big one";
    }
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 201; }));
    EXPECT_EQ(recorder->recorded.front(), "\"big0\"");
    EXPECT_EQ(recorder->recorded[199], "\"big199\"");
    EXPECT_EQ(recorder->recorded.back(), "\"small\"");
}

TEST_F(VLRCommandQueueTest, SlowCommandsAreSpreadOverTurnsOfAboutEightMilliseconds) {
    std::string text = "[";
    for (int i = 0; i < 10; ++i) {
        text += (i ? "," : "") + entry("Rec", "slow", {3});
    }
    queue().enqueueCommandBatch(text + "]");

    // 3 ms each: a turn ends after at most three commands (9 ms > 8 ms).
    queue().executePending();
    const auto firstTurn = recorder->recorded.size();
    EXPECT_GE(firstTurn, 1u);
    EXPECT_LE(firstTurn, 3u);
    EXPECT_FALSE(queue().currentlyExecuting());

    RunLoop::runOneTurn(true);
    const auto secondTurn = recorder->recorded.size() - firstTurn;
    EXPECT_LE(secondTurn, 3u);

    EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 10; }));
}

TEST_F(VLRCommandQueueTest, FastCommandsRunInOneTurn) {
    std::string text = "[";
    for (int i = 0; i < 50; ++i) {
        text += (i ? "," : "") + entry("Rec", "record", {i});
    }
    queue().enqueueCommandBatch(text + "]");
    queue().executePending();
    EXPECT_EQ(recorder->recorded.size(), 50u);
}

TEST_F(VLRCommandQueueTest, ExecutePendingInsideACommandReturnsAtOnce) {
    std::size_t seenInside = 99;
    recorder->onHook = [&](const VLRInvokedUrlCommand&) {
        EXPECT_TRUE(queue().currentlyExecuting());
        queue().executePending();
        seenInside = recorder->recorded.size();
    };
    queue().enqueueCommandBatch(
        batch({entry("Rec", "hook", Json::array()), entry("Rec", "record", {"after"})}));
    queue().executePending();
    EXPECT_EQ(seenInside, 0u) << "the nested call ran a command";
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"after\""});
}

TEST_F(VLRCommandQueueTest, BridgeFailuresAreOnlyLogged) {
    const struct {
        const char* what;
        std::string entry;
        std::string logLine;
    } cases[] = {
        {"unknown service", entry("Nobody", "echo", Json::array()),
         "ERROR: Plugin 'Nobody' not found, or is not a VLRPlugin. Check your plugin mapping in "
         "config.xml."},
        {"unknown action", entry("Echo", "nope", Json::array()),
         "ERROR: Method 'nope:' not defined in Plugin 'Echo'"},
        {"action names are case-sensitive", entry("Echo", "Echo", Json::array()),
         "ERROR: Method 'Echo:' not defined in Plugin 'Echo'"},
        {"no service name", entry("", "echo", Json::array()),
         "ERROR: Classname and/or methodName not found for command."},
        {"no action name", entry("Echo", "", Json::array()),
         "ERROR: Classname and/or methodName not found for command."},
        {"plug-in throws", entry("Rec", "raise", Json::array()),
         "ERROR: Method 'raise:' of Plugin 'Rec' raised an exception: plug-in failure"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        recorder->recorded.clear();
        host->engine->evaluated.clear();
        queue().enqueueCommandBatch(batch({c.entry, entry("Rec", "record", {"next"})}));
        queue().executePending();
        EXPECT_TRUE(log.contains(c.logLine)) << c.what;
        EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"next\""})
            << c.what << ": the command behind it did not run";
        RunLoop::runUntil([] { return false; }, 5ms);
        EXPECT_TRUE(host->engine->evaluated.empty()) << c.what << ": something reached script";
    }
}

TEST_F(VLRCommandQueueTest, ExecuteTellsWhetherTheOperationWasFound) {
    test::LogCapture log;
    EXPECT_TRUE(queue().execute(VLRInvokedUrlCommand(Json::array({"x"}), "cb", "Rec", "record")));
    EXPECT_FALSE(queue().execute(VLRInvokedUrlCommand(Json::array(), "cb", "Rec", "missing")));
    EXPECT_FALSE(queue().execute(VLRInvokedUrlCommand(Json::array(), "cb", "Missing", "record")));
    EXPECT_TRUE(queue().execute(VLRInvokedUrlCommand(Json::array(), "cb", "REC", "record")))
        << "service names are looked up case-insensitively";
}

TEST_F(VLRCommandQueueTest, BatchesThatAreNotCommandArraysDoNotBlockTheOnesBehind) {
    const struct {
        const char* what;
        std::string text;
        const char* logPrefix;
    } cases[] = {
        {"malformed", "[[\"cb\",", "NSString JSONObject error: "},
        {"malformed and long", "[" + std::string(5000, ' ') + "{", "NSString JSONObject error: "},
        {"an object", R"({"cb":"Rec"})",
         "ERROR: Command batch is not a JSON array; its commands are dropped."},
        {"an empty array", "[]", nullptr},
        {"entries of the wrong shape", R"([["cb","Rec"],7,null])", "ERROR: Command entry refused"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        recorder->recorded.clear();
        queue().enqueueCommandBatch(c.text);
        queue().enqueueCommandBatch(batch({entry("Rec", "record", {"behind"})}));
        queue().executePending();
        EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 1; })) << c.what;
        if (c.logPrefix != nullptr) {
            EXPECT_TRUE(log.containsPrefix(c.logPrefix)) << c.what;
        }
    }
}

TEST_F(VLRCommandQueueTest, SlowOperationsGetTheThreadWarning) {
    test::LogCapture log;
    queue().execute(VLRInvokedUrlCommand(Json::array({15}), "cb", "Rec", "slow"));
    ASSERT_EQ(log.lines().size(), 1u);
    std::smatch match;
    const std::string line = log.lines()[0];
    ASSERT_TRUE(std::regex_match(
        line, match,
        std::regex(
            R"(THREAD WARNING: \['Rec'\] took '([0-9]+\.[0-9]{6})' ms\. Plugin should use a background thread\.)")))
        << line;
    EXPECT_GE(std::stod(match[1]), 15.0);

    log.clear();
    queue().execute(VLRInvokedUrlCommand(Json::array({1}), "cb", "Rec", "slow"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VLRCommandQueueTest, AfterDisposeCommandsFindNoPlugin) {
    test::LogCapture log;
    queue().dispose();
    queue().enqueueCommandBatch(batch({entry("Rec", "record", {1})}));
    queue().executePending();
    EXPECT_TRUE(recorder->recorded.empty());
    EXPECT_TRUE(log.containsPrefix("ERROR: Plugin 'Rec' not found"));
}

TEST_F(VLRCommandQueueTest, FetchingFromScriptRunsWhatScriptQueued) {
    host->engine->responder = [](const std::string& script) -> Json {
        if (script == "vellora.require('vellora/exec').nativeFetchMessages()") {
            return R"([["cb","Rec","record",["fetched"]]])";
        }
        return nullptr;
    };
    queue().fetchCommandsFromJs();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !recorder->recorded.empty(); }));
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"fetched\""});
}

}  // namespace
}  // namespace vellora
