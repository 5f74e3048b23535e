/*
 * Drives URLSchemeTask directly, playing the scheme handler's side and checking what the engine's
 * side hears through the completion callbacks. All tests but the last build a task over an
 * Outcome, send it a response, data, an end or a stop in some order, then compare its state and
 * often the captured log. The order they pin down is one response, any number of data chunks, then
 * a single finish or failure. Calls that break it change nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "platform/web/URLSchemeTask.h"

namespace vellora::platform {
namespace {

// Records what the engine side of a task hears.
struct Outcome {
    int finished = 0;
    std::vector<std::string> failures;
};

// Both callbacks hold a plain reference to outcome, so it has to outlive the task. Declaring it
// before the task, as the tests do, is enough.
std::shared_ptr<URLSchemeTask> makeTask(Outcome& outcome) {
    URLSchemeTask::Completion completion;
    completion.finished = [&outcome](const URLSchemeTask&) { ++outcome.finished; };
    completion.failed = [&outcome](const URLSchemeTask&, const std::string& error) {
        outcome.failures.push_back(error);
    };
    return std::make_shared<URLSchemeTask>(URLRequest(*URL::URLWithString("app://localhost/a.css")),
                                           completion);
}

// The last field is the announced body length. It stays empty here, so tests that send 3 bytes or
// none get no log line about a mismatch.
URLSchemeResponse ok() {
    return URLSchemeResponse{200, {{"Content-Type", "text/css"}}, std::nullopt, std::nullopt};
}

TEST(URLSchemeTask, AnswerInOrderReachesTheEngineOnceWithTheWholeBody) {
    Outcome outcome;
    auto task = makeTask(outcome);
    test::LogCapture log;
    task->didReceiveResponse(ok());
    task->didReceiveData(Bytes{'a', 'b'});
    // An empty chunk is accepted without a log line and adds nothing: 2 + 0 + 1 bytes give the
    // length of 3 below.
    task->didReceiveData(Bytes{});
    task->didReceiveData(ResourceData::withBytes(Bytes{'c'}));
    EXPECT_EQ(outcome.finished, 0);
    task->didFinish();

    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(task->state(), URLSchemeTask::State::Finished);
    EXPECT_EQ(task->receivedLength(), 3u);
    EXPECT_EQ(task->receivedBytes(), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(task->response()->headers.at("Content-Type"), "text/css");
    EXPECT_TRUE(log.lines().empty());
}

TEST(URLSchemeTask, CallsOutOfOrderAreLoggedAndIgnored) {
    const std::string url = "(app://localhost/a.css)";
    struct Case {
        const char* name;
        std::function<void(URLSchemeTask&)> calls;
        URLSchemeTask::State state;
        int finished;
        // Compared as a whole list, so an extra or missing log line fails the case as well as a
        // wrong one.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"data before the response",
         [](URLSchemeTask& t) { t.didReceiveData(Bytes{1}); },
         URLSchemeTask::State::Started,
         0,
         {"URLSchemeTask: didReceiveData before a response, ignored " + url}},
        {"finish before the response",
         [](URLSchemeTask& t) { t.didFinish(); },
         URLSchemeTask::State::Started,
         0,
         {"URLSchemeTask: didFinish before a response, ignored " + url}},
        {"a second response",
         [](URLSchemeTask& t) {
             t.didReceiveResponse(ok());
             // The 404 is dropped, but the first response still stands, so the state stays
             // Responded and the task could go on.
             t.didReceiveResponse(URLSchemeResponse{404, {}, std::nullopt, std::nullopt});
         },
         URLSchemeTask::State::Responded,
         0,
         {"URLSchemeTask: a second response, ignored " + url}},
        {"everything after the finish",
         [](URLSchemeTask& t) {
             t.didReceiveResponse(ok());
             // This finish is the one that counts. The three calls after it leave one log line
             // each, and "late" never reaches the failures.
             t.didFinish();
             t.didReceiveData(Bytes{1});
             t.didFailWithError("late");
             t.didFinish();
         },
         URLSchemeTask::State::Finished,
         1,
         {"URLSchemeTask: didReceiveData after the task ended, ignored " + url,
          "URLSchemeTask: didFailWithError after the task ended, ignored " + url,
          "URLSchemeTask: didFinish after the task ended, ignored " + url}},
    };
    for (const Case& c : cases) {
        // Outcome, task and log are new for each case, so counts and lines can't carry over.
        Outcome outcome;
        auto task = makeTask(outcome);
        test::LogCapture log;
        c.calls(*task);
        EXPECT_EQ(task->state(), c.state) << c.name;
        EXPECT_EQ(outcome.finished, c.finished) << c.name;
        EXPECT_TRUE(outcome.failures.empty()) << c.name;
        EXPECT_EQ(log.lines(), c.lines) << c.name;
    }
}

TEST(URLSchemeTask, FailureEndsTheTaskWithItsText) {
    Outcome outcome;
    auto task = makeTask(outcome);
    task->didReceiveResponse(ok());
    task->didFailWithError("disk gone");
    EXPECT_EQ(task->state(), URLSchemeTask::State::Failed);
    EXPECT_EQ(task->error(), "disk gone");
    EXPECT_EQ(outcome.failures, std::vector<std::string>{"disk gone"});
    EXPECT_EQ(outcome.finished, 0);
}

TEST(URLSchemeTask, AStoppedTaskIgnoresEverythingSilently) {
    Outcome outcome;
    auto task = makeTask(outcome);
    task->didReceiveResponse(ok());
    task->stop();
    // The capture starts after the stop, so it covers the late calls. Unlike calls after a finish,
    // these leave no log line.
    test::LogCapture log;
    task->didReceiveData(Bytes{1, 2});
    task->didFinish();
    task->didFailWithError("late");
    task->stop();
    EXPECT_TRUE(task->isStopped());
    EXPECT_EQ(task->receivedLength(), 0u);
    EXPECT_EQ(outcome.finished, 0);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(URLSchemeTask, StoppingAnEndedTaskKeepsItsEnd) {
    Outcome outcome;
    auto task = makeTask(outcome);
    task->didReceiveResponse(ok());
    task->didFinish();
    task->stop();
    EXPECT_EQ(task->state(), URLSchemeTask::State::Finished);
}

TEST(URLSchemeTask, AnnouncedLengthThatDiffersFromTheBodyIsLogged) {
    Outcome outcome;
    auto task = makeTask(outcome);
    test::LogCapture log;
    task->didReceiveResponse(URLSchemeResponse{200, {}, "video/mp4", 10});
    // Parentheses make four zero bytes; braces would make two bytes, 4 and 0. Four against the
    // announced 10 is only logged, and the finish still goes through.
    task->didReceiveData(Bytes(4, 0));
    task->didFinish();
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "URLSchemeTask: 10 bytes announced, 4 sent (app://localhost/a.css)"});
}

TEST(URLSchemeTask, TheEngineMayLetGoOfTheTaskWhileHearingTheFinish) {
    // The engine forgets the task when it hears the answer: the task must not touch
    // itself after telling it.
    auto holder = std::make_shared<std::shared_ptr<URLSchemeTask>>();
    URLSchemeTask::Completion completion;
    // Resetting the holder drops the last strong reference, so the task is destroyed while its own
    // didFinish is still running.
    completion.finished = [holder](const URLSchemeTask&) { holder->reset(); };
    *holder = std::make_shared<URLSchemeTask>(URLRequest(*URL::URLWithString("app://localhost/")),
                                              std::move(completion));
    const std::weak_ptr<URLSchemeTask> watch = *holder;
    // A raw pointer, because a shared_ptr copy here would keep the task alive and watch would
    // never expire. It dangles once didFinish returns.
    URLSchemeTask* task = holder->get();
    task->didReceiveResponse(ok());
    task->didFinish();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vellora::platform
