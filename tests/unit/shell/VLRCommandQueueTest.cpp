/*
 * Exercises the queue that turns JSON command text into plug-in calls: where text is parsed, how
 * execution is spread over run loop turns, and what is logged and answered when an entry cannot be
 * read or run. Text goes in as whole batches, which executePending then runs, or as single entries
 * executed directly. The effects are read from the recorder plug-in, the engine's list of
 * evaluated scripts and a log capture. Long text is parsed on a separate queue; holding that
 * queue's threads lets a test tell the two parsing routes apart.
 */
#include <fmt/format.h>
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
#include "platform/foundation/Date.h"
#include "platform/foundation/Utf16.h"
#include "plugins/echo/BridgeEcho.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRLogger.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;
using platform::RunLoop;

// Holds every thread of a background queue until released, so a test can tell work
// parsed on the calling thread from work sent to the background, or show that work
// does not wait behind a busy queue.
class BackgroundGate {
  public:
    // Submits one blocking job per thread. A parked thread cannot take a second job, so once the
    // count reaches threadCount() every thread is held. The constructor returns only then, so work
    // submitted afterwards has to wait. It also waits for jobs already running on the queue to
    // finish.
    explicit BackgroundGate(
        platform::BackgroundQueue& queue = platform::BackgroundQueue::shared()) {
        for (unsigned i = 0; i < queue.threadCount(); ++i) {
            queue.submit([this] {
                ++parked_;
                {
                    // The inner block ends the lock before left_ is raised. That increment is a
                    // worker's last access to the gate, and the destructor relies on it.
                    std::unique_lock lock(mutex_);
                    // The predicate covers a gate that was opened before this worker got here, as
                    // well as spurious wake-ups.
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
        // Must come before the wait, because parked workers leave only once the gate is open. A
        // gate that was already released can be released again.
        release();
        while (left_ < parked_) {
            std::this_thread::sleep_for(1ms);
        }
    }
    void release() {
        {
            // The flag changes under the mutex, so a worker that has just found it false cannot
            // miss the notification before it falls asleep.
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

// Builds the text of one command in wire order: callback id, service, action, arguments. Passing
// nullptr as the id writes null, which marks a command that wants no answer.
std::string entry(const std::string& service, const std::string& action, const Json& args,
                  const Json& callbackId = "cb") {
    return Json::array({callbackId, service, action, args}).dump();
}

// Joins the entries as plain text without parsing them. The size is 1 while only the opening
// bracket is there, so the first entry gets no comma.
std::string batch(std::initializer_list<std::string> entries) {
    std::string text = "[";
    for (const auto& e : entries) {
        text += text.size() > 1 ? "," : "";
        text += e;
    }
    return text + "]";
}

// A batch of one "record" command, padded with the filler to exactly `units` UTF-16 code units.
std::string batchOfLength(std::size_t units, const std::string& filler) {
    // The frame takes 28 units, 24 in the head and 4 in the tail. The exact length is reached only
    // if the filler divides the rest: 4096 leaves 4068, which is 2034 emoji of two units each.
    // With a filler that does not fit, the text would overshoot.
    const std::string head = R"([["cb","Rec","record",[")";
    const std::string tail = R"("]]])";
    std::string text = head;
    while (platform::utf16Length(text) + platform::utf16Length(tail) < units) {
        text += filler;
    }
    return text + tail;
}

// Gives each test its own host with two plug-ins: the recorder, whose calls a test can inspect or
// hook, and the real echo plug-in, which answers through the bridge.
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
    // The second entry names the service in lower case and is still found. Its action reports an
    // error, so the delivery has status 9 and the argument 1 as its message.
    queue().enqueueCommandBatch(batch(
        {entry("Echo", "echo", {"say \"hi\""}, "Svc123"), entry("echo", "fail", {1}, "Svc124")}));
    queue().executePending();
    EXPECT_FALSE(queue().currentlyExecuting());
    // Checked without turning the run loop, so both deliveries must have happened inside
    // executePending. Each result is an evaluation of its own here.
    EXPECT_EQ(host->engine->evaluated,
              (std::vector<std::string>{
                  R"(vellora.require('vellora/exec').nativeCallback('Svc123',1,"say \"hi\"",0, 0))",
                  R"(vellora.require('vellora/exec').nativeCallback('Svc124',9,1,0, 0))",
              }));
}

TEST_F(VLRCommandQueueTest, ShortBatchesParseOnTheCallerLongOnesInTheBackground) {
    // The limit counts UTF-16 units, not bytes. The third row is 28 + 4067 * 2 = 8162 bytes long
    // and is still parsed on the caller, because it is only 4095 units.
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
            // While the gate holds the parsing threads, a command can have run only if its text
            // was parsed on this thread. The gate opens at the end of the block, and the wait
            // below then sees one command in either case.
            BackgroundGate gate(VLRCommandQueue::parsingQueue());
            queue().enqueueCommandBatch(text);
            queue().executePending();
            EXPECT_EQ(recorder->recorded.size(), c.parsedOnCaller ? 1u : 0u) << c.what;
        }
        EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 1; })) << c.what;
    }
}

TEST_F(VLRCommandQueueTest, ALongBatchIsNotOvertakenByAShortOneBehindIt) {
    std::string big = "[";
    // Two hundred entries in plain ASCII, where bytes and units are the same, take the text past
    // the 4096 limit that is asserted below.
    for (int i = 0; i < 200; ++i) {
        big += i ? "," : "";
        big += entry("Rec", "record", {"big" + std::to_string(i)});
    }
    big += "]";
    ASSERT_GT(big.size(), 4096u);
    {
        // Holds back the parsing of the big batch only. The small one is parsed at once, so an
        // empty recorder shows that finished batches still wait for their turn.
        BackgroundGate gate(VLRCommandQueue::parsingQueue());
        queue().enqueueCommandBatch(big);
        queue().enqueueCommandBatch(batch({entry("Rec", "record", {"small"})}));
        queue().executePending();
        EXPECT_TRUE(recorder->recorded.empty()) << "the parsed small batch waits for the big one";
    }
    // 200 entries from the big batch and one from the small. Checking the first, the two hundredth
    // and the last is enough to see that the small one came after.
    ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 201; }));
    EXPECT_EQ(recorder->recorded.front(), "\"big0\"");
    EXPECT_EQ(recorder->recorded[199], "\"big199\"");
    EXPECT_EQ(recorder->recorded.back(), "\"small\"");
}

TEST_F(VLRCommandQueueTest, SlowCommandsAreSpreadOverTurnsOfAboutEightMilliseconds) {
    std::string text = "[";
    for (int i = 0; i < 10; ++i) {
        text += i ? "," : "";
        text += entry("Rec", "slow", {3});
    }
    queue().enqueueCommandBatch(text + "]");

    // 3 ms each: a turn ends after at most three commands (9 ms > 8 ms).
    queue().executePending();
    // The lower bound is just one command because a busy machine may stretch a single 3 ms command
    // beyond the budget.
    const auto firstTurn = recorder->recorded.size();
    EXPECT_GE(firstTurn, 1u);
    EXPECT_LE(firstTurn, 3u);
    // The queue counts as executing only while a turn is running, even though at least seven
    // commands are still waiting here.
    EXPECT_FALSE(queue().currentlyExecuting());

    // No further executePending call is made: the queue has arranged its own continuation, and
    // this one turn has to respect the same budget.
    RunLoop::runOneTurn(true);
    const auto secondTurn = recorder->recorded.size() - firstTurn;
    EXPECT_LE(secondTurn, 3u);

    EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 10; }));
}

TEST_F(VLRCommandQueueTest, FastCommandsRunInOneTurn) {
    std::string text = "[";
    for (int i = 0; i < 50; ++i) {
        text += i ? "," : "";
        text += entry("Rec", "record", {i});
    }
    queue().enqueueCommandBatch(text + "]");
    queue().executePending();
    // Read before the run loop turns, so all 50 commands ran inside the one call.
    EXPECT_EQ(recorder->recorded.size(), 50u);
}

TEST_F(VLRCommandQueueTest, ExecutePendingInsideACommandReturnsAtOnce) {
    // Starts at a value the check does not accept, so a hook that did not run fails the test as
    // well.
    std::size_t seenInside = 99;
    recorder->onHook = [&](const VLRInvokedUrlCommand&) {
        EXPECT_TRUE(queue().currentlyExecuting());
        // "after" is still waiting at this point. A nested call that ran it would leave one
        // recorded entry, and the order of the batch would be broken.
        queue().executePending();
        seenInside = recorder->recorded.size();
    };
    queue().enqueueCommandBatch(
        batch({entry("Rec", "hook", Json::array()), entry("Rec", "record", {"after"})}));
    queue().executePending();
    EXPECT_EQ(seenInside, 0u) << "the nested call ran a command";
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"after\""});
}

TEST_F(VLRCommandQueueTest, BridgeFailuresAreLoggedAndAnswered) {
    // A promise around exec hangs for ever when an unknown service or action only
    // gets a log line.
    const struct {
        // Three statuses appear in the answers: 2 when no plug-in is found, 7 when the plug-in
        // lacks the action, 9 when the action throws. With an empty service or action name the
        // missing part decides between 2 and 7. A null callback id leaves just the log line.
        const char* what;
        std::string entry;
        std::string logLine;
        const char* answer;  // the start of the delivery script; nullptr for none
    } cases[] = {
        {"unknown service", entry("Nobody", "echo", Json::array()),
         "ERROR: Plugin 'Nobody' not found, or is not a VLRPlugin. Check your plugin mapping in "
         "config.xml.",
         "vellora.require('vellora/exec').nativeCallback('cb',2,\"Plugin 'Nobody' not found\",0, "
         "0)"},
        {"unknown action", entry("Echo", "nope", Json::array()),
         "ERROR: Method 'nope:' not defined in Plugin 'Echo'",
         "vellora.require('vellora/exec').nativeCallback('cb',7,\"Method 'nope:' not defined in "
         "Plugin 'Echo'\",0, 0)"},
        {"action names are case-sensitive", entry("Echo", "Echo", Json::array()),
         "ERROR: Method 'Echo:' not defined in Plugin 'Echo'",
         "vellora.require('vellora/exec').nativeCallback('cb',7,"},
        {"no service name", entry("", "echo", Json::array()),
         "ERROR: Classname and/or methodName not found for command.",
         "vellora.require('vellora/exec').nativeCallback('cb',2,"},
        {"no action name", entry("Echo", "", Json::array()),
         "ERROR: Classname and/or methodName not found for command.",
         "vellora.require('vellora/exec').nativeCallback('cb',7,"},
        {"unknown service without a callback", entry("Nobody", "echo", Json::array(), nullptr),
         "ERROR: Plugin 'Nobody' not found, or is not a VLRPlugin. Check your plugin mapping in "
         "config.xml.",
         nullptr},
        {"plug-in throws", entry("Rec", "raise", Json::array()),
         "ERROR: Method 'raise:' of Plugin 'Rec' raised an exception: plug-in failure",
         "vellora.require('vellora/exec').nativeCallback('cb',9,\"Method 'raise:' of Plugin 'Rec' "
         "failed\",0, 0)"},
        {"plug-in throws without a callback", entry("Rec", "raise", Json::array(), nullptr),
         "ERROR: Method 'raise:' of Plugin 'Rec' raised an exception: plug-in failure", nullptr},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        recorder->recorded.clear();
        host->engine->evaluated.clear();
        // A healthy command follows the failing one, which shows that a failure ends neither the
        // batch nor the queue.
        queue().enqueueCommandBatch(batch({c.entry, entry("Rec", "record", {"next"})}));
        queue().executePending();
        EXPECT_TRUE(log.contains(c.logLine)) << c.what;
        EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"next\""})
            << c.what << ": the command behind it did not run";
        // Answers arrive in a later turn, which a busy machine can be slow to reach.
        if (c.answer != nullptr) {
            ASSERT_TRUE(RunLoop::runUntil([&] { return !host->engine->evaluated.empty(); }))
                << c.what << ": not answered";
        }
        // Keeps turning after the first answer, so that a second one, or one for a command without
        // a callback, would be seen.
        RunLoop::runUntil([] { return false; }, 5ms);
        if (c.answer == nullptr) {
            EXPECT_TRUE(host->engine->evaluated.empty()) << c.what << ": something reached script";
        } else {
            ASSERT_EQ(host->engine->evaluated.size(), 1u) << c.what << ": answered once";
            EXPECT_TRUE(host->engine->evaluated[0].starts_with(c.answer))
                << c.what << ": " << host->engine->evaluated[0];
        }
    }
}

TEST_F(VLRCommandQueueTest, ExecuteTellsWhetherTheOperationWasFound) {
    test::LogCapture log;
    // The return value tells whether a plug-in and action were found, not whether the command
    // succeeded. An unknown action and an unknown service both give false.
    EXPECT_TRUE(queue().execute(VLRInvokedUrlCommand(Json::array({"x"}), "cb", "Rec", "record")));
    EXPECT_FALSE(queue().execute(VLRInvokedUrlCommand(Json::array(), "cb", "Rec", "missing")));
    EXPECT_FALSE(queue().execute(VLRInvokedUrlCommand(Json::array(), "cb", "Missing", "record")));
    EXPECT_TRUE(queue().execute(VLRInvokedUrlCommand(Json::array(), "cb", "REC", "record")))
        << "service names are looked up case-insensitively";
}

TEST_F(VLRCommandQueueTest, BatchesThatAreNotCommandArraysDoNotBlockTheOnesBehind) {
    const struct {
        // The long malformed row is 5002 characters, so its error turns up on the background route
        // and must still let the short batch behind it through. A null prefix means the log is not
        // checked.
        const char* what;
        std::string text;
        const char* logPrefix;
    } cases[] = {
        {"malformed", "[[\"cb\",", "NSString JSONObject error: "},
        {"malformed and long", std::string("[").append(5000, ' ').append("{"),
         "NSString JSONObject error: "},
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
        // "behind" may have to wait for the background parser, so the check turns the loop instead
        // of reading the recorder right away.
        EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 1; })) << c.what;
        if (c.logPrefix != nullptr) {
            EXPECT_TRUE(log.containsPrefix(c.logPrefix)) << c.what;
        }
    }
}

TEST_F(VLRCommandQueueTest, SlowOperationsGetTheThreadWarning) {
    test::LogCapture log;
    queue().execute(VLRInvokedUrlCommand(Json::array({15}), "cb", "Rec", "slow"));
    // Exactly one warning is expected, and the line has to exist before it is read below.
    ASSERT_EQ(log.lines().size(), 1u);
    std::smatch match;
    // The match object keeps iterators into the string it searched, so the string needs a name
    // that outlives the last use of match.
    const std::string line = log.lines()[0];
    ASSERT_TRUE(std::regex_match(
        line, match,
        std::regex(
            R"(THREAD WARNING: \['Rec'\] took '([0-9]+\.[0-9]{6})' ms\. Plugin should use a background thread\.)")))
        << line;
    // Only a lower bound can be relied on, since a command may take longer than the 15 ms it was
    // asked for.
    EXPECT_GE(std::stod(match[1]), 15.0);

    // An operation that does nothing stays under the limit even on a busy machine.
    log.clear();
    queue().execute(VLRInvokedUrlCommand(Json::array({0}), "cb", "Rec", "slow"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VLRCommandQueueTest, AfterDisposeCommandsFindNoPlugin) {
    test::LogCapture log;
    // A disposed queue still accepts and runs batches. The command fails at the plug-in lookup and
    // is logged like any unknown service.
    queue().dispose();
    queue().enqueueCommandBatch(batch({entry("Rec", "record", {1})}));
    queue().executePending();
    EXPECT_TRUE(recorder->recorded.empty());
    EXPECT_TRUE(log.containsPrefix("ERROR: Plugin 'Rec' not found"));
}

TEST_F(VLRCommandQueueTest, FetchingFromScriptRunsWhatScriptQueued) {
    // Answers only the exact fetch statement, which is sent without the try wrapper used for
    // plug-in script. The commands come back as a string of JSON text.
    host->engine->responder = [](const std::string& script) -> Json {
        if (script == "vellora.require('vellora/exec').nativeFetchMessages()") {
            return R"([["cb","Rec","record",["fetched"]]])";
        }
        return nullptr;
    };
    queue().fetchCommandsFromJs();
    // The fetch does not hand back commands to its caller; what script returned is run by the
    // queue, possibly in a later turn.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !recorder->recorded.empty(); }));
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"fetched\""});
}

// Text nested `levels` arrays deep around a 1.
std::string nestedArrays(std::size_t levels) {
    // Two levels give [[1]].
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// The same as a value, built without recursion.
Json nestedValue(std::size_t levels) {
    Json value = 1;
    for (std::size_t i = 0; i < levels; ++i) {
        // Wraps from the inside out and moves the value at each step, so a deep value is not
        // copied level by level.
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

constexpr char kAnswerHead[] = "vellora.require('vellora/exec').nativeCallback('";

// The status of the one delivery for the callback, or -1 when there is none; fails
// the test when there are several.
int answeredStatus(const std::vector<std::string>& evaluated, const std::string& callbackId) {
    // The closing quote and comma are part of the match, so an id that merely begins with
    // callbackId is not taken for it.
    const std::string head = kAnswerHead + callbackId + "',";
    int status = -1;
    int count = 0;
    for (const auto& script : evaluated) {
        if (script.starts_with(head)) {
            // Right after the head comes the status number, and stoi stops at the comma behind it:
            // from 8,"..." it reads 8.
            status = std::stoi(script.substr(head.size()));
            ++count;
        }
    }
    EXPECT_LE(count, 1) << callbackId << " was answered more than once";
    return status;
}

TEST_F(VLRCommandQueueTest, UnpairedSurrogatesArriveAsReplacementCharacters) {
    // JSON.stringify writes text cut inside an emoji as a lone "\udXXX" escape,
    // which a strict reader refuses: the call vanished with no callback.
    const struct {
        // A lone half becomes U+FFFD, the bytes EF BF BD. In the row with two high halves the
        // first has no partner and is replaced, while the second pairs with the low half into one
        // emoji. In the last row the backslash itself is escaped, so the text stays as it is.
        const char* what;
        std::string argumentJSON;  // as script writes it
        std::string echoed;        // the UTF-8 text the plug-in receives
    } cases[] = {
        {"high half at the end", R"("cut \ud83d")", "cut \xEF\xBF\xBD"},
        {"low half alone", R"("\ude00 x")", "\xEF\xBF\xBD x"},
        {"halves in the wrong order", R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high half before another escape", R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
        {"two high halves then a low one", R"("\ud83d\ud83d\ude00")",
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"a whole pair stays", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {"an escaped backslash is no escape", R"("\\ud83d")", "\\ud83d"},
    };
    for (const auto& c : cases) {
        recorder->recorded.clear();
        // The argument is pasted in as raw JSON, because building it through a Json value would
        // not keep the broken escapes.
        const std::string text = R"(["cb","Rec","record",[)" + c.argumentJSON + "]]";
        // Both roads: an entry posted alone and one inside a batch.
        queue().executeEntryText(text);
        queue().enqueueCommandBatch("[" + text + "]");
        queue().executePending();
        ASSERT_EQ(recorder->recorded.size(), 2u) << c.what;
        // The recorder keeps arguments as JSON text, so the expected string is encoded the same
        // way before comparing.
        EXPECT_EQ(recorder->recorded[0], Json(c.echoed).dump()) << c.what;
        EXPECT_EQ(recorder->recorded[1], Json(c.echoed).dump()) << c.what;
    }
}

TEST_F(VLRCommandQueueTest, EachEntryOfABatchIsReadOnItsOwnAndARefusedOneIsAnswered) {
    // One unreadable entry used to drop the whole batch: no callback of it ever ran.
    const std::string text =
        std::string("[") + entry("Rec", "record", {"first"}) + "," +
        R"(["big","Rec","record",[1e400]],)" + R"(["typo","Rec","record",[tru]],)" +
        R"(["deep","Rec","record",)" + nestedArrays(100000) + "]," +
        R"(["shape","Rec","record","not an array"],)" + R"([null,"Rec","record",[tru]],)" +
        entry("Rec", "record", {"last"}) + "]";
    for (const bool inBackground : {false, true}) {
        test::LogCapture log;
        recorder->recorded.clear();
        host->engine->evaluated.clear();
        // Padding past 4095 units sends the batch to the parsing thread.
        queue().enqueueCommandBatch(inBackground ? text + std::string(5000, ' ') : text);
        queue().executePending();
        ASSERT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 2; }))
            << log.text();
        // Only the two well-formed entries reach the plug-in, in their original order, although
        // five refused ones lie between them.
        EXPECT_EQ(recorder->recorded, (std::vector<std::string>{"\"first\"", "\"last\""}));
        RunLoop::runUntil([] { return false; }, 5ms);
        const auto& evaluated = host->engine->evaluated;
        for (const char* id : {"big", "typo", "deep", "shape"}) {
            // Status 8 covers the four kinds of refusal: a number beyond the range of double, a
            // misspelt literal, nesting that is too deep, and arguments that are not an array.
            EXPECT_EQ(answeredStatus(evaluated, id), 8) << id;
        }
        EXPECT_EQ(evaluated.size(), 4u) << "the entry without a callback id is not answered";
    }
}

TEST_F(VLRCommandQueueTest, EntriesPostedAloneAreAnsweredWhenRefused) {
    // An entry that fails to parse can still be answered if its id can be read from the start of
    // the text, as with "c2", which breaks off later. "c 5" contains a space, which is not allowed
    // in an id, so nobody is answered.
    const struct {
        const char* what;
        std::string text;
        const char* callbackId;  // answered with JSONError; nullptr for no answer
    } cases[] = {
        {"number beyond double range", R"(["c1","Echo","echo",[1e400]])", "c1"},
        {"malformed", R"(["c2","Echo","echo",[1,])", "c2"},
        {"100,000 deep as text", R"(["c3","Echo","echo",[)" + nestedArrays(100000) + "]]", "c3"},
        {"wrong shape", R"(["c4","Echo"])", "c4"},
        {"callback id the reader cannot trust", R"(["c 5","Echo","echo",[1,])", nullptr},
        {"no array at all", R"({"c6":1})", nullptr},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        host->engine->evaluated.clear();
        queue().executeEntryText(c.text);
        // Some rows expect no answer at all, so the loop runs for a fixed time instead of waiting
        // for an evaluation.
        RunLoop::runUntil([] { return false; }, 5ms);
        if (c.callbackId != nullptr) {
            EXPECT_EQ(answeredStatus(host->engine->evaluated, c.callbackId), 8) << c.what;
        } else {
            EXPECT_TRUE(host->engine->evaluated.empty()) << c.what;
        }
        EXPECT_FALSE(log.lines().empty()) << c.what << ": refused without a log line";
    }
}

TEST_F(VLRCommandQueueTest, DeeplyNestedArgumentsAreRefusedBeforeAnyPluginSeesThem) {
    // 100,000 levels crashed the process: every copy, check and writer recursed per level.
    auto console = std::make_shared<VLRLogger>();
    // The real logger plug-in is added because it handles its arguments differently from echo; the
    // refusal must come before either is called.
    host->addPlugin("Console", console);
    const struct {
        const char* what;
        std::string service;
        std::string action;
        // Counts the levels of the argument alone. The entry and its argument list add two, so 510
        // makes 512 and passes, while 511 makes 513 and is refused.
        std::size_t levels;
        bool refused;
    } cases[] = {
        {"echo at 511 levels", "Echo", "echo", 510, false},
        {"echo 100,000 deep", "Echo", "echo", 100000, true},
        {"console 100,000 deep", "Console", "logLevel", 100000, true},
        {"echo one past the limit", "Echo", "echo", 511, true},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        host->engine->evaluated.clear();
        // Depth 2 (entry and argument list) plus the argument's own levels.
        const std::string text = R"(["cb",")" + c.service + R"(",")" + c.action + R"(",[)" +
                                 nestedArrays(c.levels) + "]]";
        queue().executeEntryText(text);
        // Separate turns, so the two answers are two evaluations.
        RunLoop::runUntil([] { return false; }, 5ms);
        // And the same entry as a structured value, as a page may post it.
        Json value = Json::array({"cb", c.service, c.action, Json::array()});
        // Index 3 is the argument list of the entry. The nested value goes in as its only
        // argument, so text and value describe the same command.
        value[3].push_back(nestedValue(c.levels));
        queue().executeEntryValue(value);
        RunLoop::runUntil([] { return false; }, 5ms);
        const auto& evaluated = host->engine->evaluated;
        if (c.refused) {
            // One answer for the text and one for the value: both routes have to apply the same
            // limit.
            ASSERT_EQ(evaluated.size(), 2u) << c.what;
            for (const auto& script : evaluated) {
                EXPECT_TRUE(script.starts_with(std::string(kAnswerHead) + "cb',8,")) << c.what;
            }
        } else {
            ASSERT_EQ(evaluated.size(), 2u) << c.what;
            for (const auto& script : evaluated) {
                // After status 1 the echoed message must open with as many brackets as were sent,
                // so the nesting came back whole.
                EXPECT_TRUE(script.starts_with(std::string(kAnswerHead) + "cb',1," +
                                               std::string(c.levels, '[')))
                    << c.what;
            }
        }
    }
}

TEST_F(VLRCommandQueueTest, AResultNestedTooDeepIsAnsweredWithAnError) {
    // The page's own parser throws on a reply nested thousands deep, and the callback
    // never ran.
    recorder->onHook = [&](const VLRInvokedUrlCommand& command) {
        // The command itself is shallow and accepted; it is the result that is too deep. Encoding
        // refuses it, and the OK status is replaced by 8 with the same text as for any message
        // that cannot be encoded.
        Json value = nestedValue(5000);
        host->delegate->sendPluginResult(VLRPluginResult(VLRCommandStatus::OK, std::move(value)),
                                         *command.callbackId());
    };
    test::LogCapture log;
    // Runs the command directly and not from a batch, so the loop has to turn before the answer
    // appears.
    queue().execute(VLRInvokedUrlCommand(Json::array(), "deep", "Rec", "hook"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !host->engine->evaluated.empty(); }));
    EXPECT_EQ(host->engine->evaluated,
              std::vector<std::string>{
                  "vellora.require('vellora/exec').nativeCallback('deep',8,\"The result message "
                  "cannot be encoded as JSON\",0, 0)"});
    EXPECT_TRUE(log.contains("NSArray JSONString error: Nesting too deep in JSON write"));
}

TEST_F(VLRCommandQueueTest, LoggedPayloadsAreCutToAFewHundredBytes) {
    // A malformed entry of megabytes was written to the log whole, as one line.
    const std::string huge = R"(["cb","Echo","echo",[")" + std::string(2 << 20, 'x') + R"(",]])";
    for (const bool batched : {false, true}) {
        test::LogCapture log;
        host->engine->evaluated.clear();
        if (batched) {
            queue().enqueueCommandBatch("[" + huge + "]");
            queue().executePending();
        } else {
            queue().executeEntryText(huge);
        }
        ASSERT_TRUE(RunLoop::runUntil([&] { return !host->engine->evaluated.empty(); }));
        ASSERT_FALSE(log.lines().empty());
        for (const auto& line : log.lines()) {
            EXPECT_LT(line.size(), 1000u) << line.substr(0, 100);
        }
        // The log gives the full size of the payload it cut. In a batch this is the size of the
        // refused entry, without the two brackets around it.
        EXPECT_TRUE(log.mentions(fmt::format("({} bytes)", huge.size())))
            << log.text().substr(0, 2000);
        // The answer must stay short as well, so the payload may not be echoed back to the page in
        // the error text.
        EXPECT_LT(host->engine->evaluated[0].size(), 1000u);
    }
}

TEST_F(VLRCommandQueueTest, TheReentrancyGuardAndTurnBudgetHoldWithAWallClockBefore2001) {
    // The guard was "start time > 0" on the wall clock: on a machine whose clock had
    // not been set yet it was always off.
    struct ClockBack {
        // The offset is process-wide state. Setting it in a constructor and clearing it in the
        // destructor restores the clock even when an ASSERT leaves the test early.
        ClockBack() { platform::Date::setWallClockOffsetForTesting(-40.0 * 365 * 24 * 3600); }
        ~ClockBack() { platform::Date::setWallClockOffsetForTesting(0); }
    } clockBack;
    // The test means something only if the shifted clock really is before the reference date, so
    // this is checked first.
    ASSERT_LT(platform::Date::timeIntervalSinceReferenceDate(), 0);

    std::size_t seenInside = 99;
    recorder->onHook = [&](const VLRInvokedUrlCommand&) {
        EXPECT_TRUE(queue().currentlyExecuting());
        queue().executePending();
        seenInside = recorder->recorded.size();
    };
    std::string text = "[";
    text += entry("Rec", "hook", Json::array());
    for (int i = 0; i < 10; ++i) {
        // Ten slow commands follow the hook in the same batch. The nested call from the hook could
        // run them, and the budget has to stop them later.
        text += ",";
        text += entry("Rec", "slow", {3});
    }
    queue().enqueueCommandBatch(text + "]");
    queue().executePending();
    EXPECT_EQ(seenInside, 0u) << "the nested call ran a command";
    EXPECT_GE(recorder->recorded.size(), 1u);
    // The hook records nothing and takes hardly any time, so the count is that of the slow
    // commands: three of 3 ms make 9 ms, past the limit.
    EXPECT_LE(recorder->recorded.size(), 3u) << "the 8 ms budget did not end the turn";
    EXPECT_FALSE(queue().currentlyExecuting());
    // The clock is still shifted here, so the later turns have to work under the same condition.
    EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 10; }));
}

TEST_F(VLRCommandQueueTest, LongBatchesDoNotWaitBehindBusyBackgroundWork) {
    // Parsing shared the pool with long SQL and file jobs: one slow job delayed every
    // later call.
    std::string big = "[";
    for (int i = 0; i < 200; ++i) {
        big += i ? "," : "";
        big += entry("Rec", "record", {i});
    }
    big += "]";
    ASSERT_GT(big.size(), 4096u);
    // Holds the shared background queue and not the parsing queue, and does so until the test
    // ends. If parsing needed one of these threads, the wait below would run out with nothing
    // recorded.
    BackgroundGate everyWorkerBusy;
    queue().enqueueCommandBatch(big);
    queue().executePending();
    EXPECT_TRUE(RunLoop::runUntil([&] { return recorder->recorded.size() == 200; }));
}

}  // namespace
}  // namespace vellora
