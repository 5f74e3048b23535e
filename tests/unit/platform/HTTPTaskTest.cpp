/*
 * Runs real HTTPTask requests against loopback servers inside the test process and checks what the
 * callbacks reported and what reached the server. The fixture's run() starts a task, turns the run
 * loop until it completes, then turns it a little longer to catch a second completion. Callbacks
 * write into a shared Outcome, which the test reads after run() returns. A server's handler picks
 * its reply from the request target, so one server can serve a whole table of cases. The TLS tests
 * add generated certificates and also check ServerTrust and ClientCredential without a connection.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BodyEncoders.h"
#include "LoopbackHttpServer.h"
#include "PeakMemory.h"
#include "ScratchFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/ClientCredential.h"
#include "platform/net/HTTPTask.h"
#include "platform/net/ServerTrust.h"

namespace vellora::platform {
namespace {

using test::LoopbackHttpServer;
using test::ServedReply;
using test::ServedRequest;

// What one task reported, in order.
struct Outcome {
    // Holds the head and the completion alone; progress goes to the two lists below, so the first
    // and last events can be compared without counting data callbacks.
    std::vector<std::string> events;
    // Empty until the task completes, which tells no result yet apart from a result with an error.
    std::optional<HTTPTask::Result> result;
    // A count and not a flag, because completing twice is a fault the tests look for.
    int completions = 0;
    // Pairs of bytes so far and expected total, in the order of the callbacks.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> received;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sent;
};

// Gives each test the steps for building a request, running it and recording its outcome. It
// drives the run loop itself, so tests must call it from the main thread.
class HTTPTaskTest : public ::testing::Test {
  protected:
    // Returns the outcome even when the wait ran out; the completion count has then already failed
    // the test. The wait limits the test and is separate from the request's own timeoutInterval,
    // which should be the shorter one when a time-out is expected.
    std::shared_ptr<Outcome> run(HTTPTask::Request request,
                                 std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        // Shared with the callbacks, so one that comes after run() has returned still writes into
        // a live object.
        auto outcome = std::make_shared<Outcome>();
        task = HTTPTask::start(std::move(request), callbacksFor(outcome));
        RunLoop::runUntil([&] { return outcome->completions > 0; }, wait);
        // A second completion would come within a few turns.
        RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(outcome->completions, 1);
        return outcome;
    }

    // Each callback holds its own share of the outcome and captures nothing of the fixture, so the
    // function can be static and serve tests that start a task themselves.
    static HTTPTask::Callbacks callbacksFor(const std::shared_ptr<Outcome>& outcome) {
        HTTPTask::Callbacks callbacks;
        callbacks.didReceiveResponse = [outcome](const HTTPURLResponse& response) {
            outcome->events.push_back("response " + std::to_string(response.statusCode));
        };
        callbacks.didReceiveData = [outcome](std::uint64_t received, std::uint64_t total) {
            outcome->received.emplace_back(received, total);
        };
        callbacks.didSendBodyData = [outcome](std::uint64_t sent, std::uint64_t total) {
            outcome->sent.emplace_back(sent, total);
        };
        callbacks.didComplete = [outcome](HTTPTask::Result& result) {
            outcome->events.emplace_back("complete");
            // The callback gets the result by reference and may take it over; moving spares a copy
            // of a body that can be megabytes long.
            outcome->result = std::move(result);
            ++outcome->completions;
        };
        return callbacks;
    }

    // The URL must be one that parses, since the parsed value is used without a check.
    static HTTPTask::Request requestFor(const std::string& url) {
        return HTTPTask::Request(*URL::URLWithString(url));
    }

    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // Keeps the latest task after run() returns, and gives the cancel test the object to call. A
    // new run replaces it.
    std::shared_ptr<HTTPTask> task;
};

TEST_F(HTTPTaskTest, GetDeliversHeadThenBodyOnceAndReusesTheConnection) {
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        // The same field comes twice in different case. The values must be joined in order as "a,
        // b" and be found under the spelling that came first.
        reply.headers = {{"Content-Type", "text/plain"}, {"X-Twice", "a"}, {"x-twice", "b"}};
        reply.body = "hello " + request.target;
        return reply;
    });
    // The requests run one after another, so each finds the connection of the one before it idle.
    // Had one been closed or left unusable, the server would count more than one connection.
    for (int i = 0; i < 3; ++i) {
        const auto outcome = run(requestFor(server.url("/n" + std::to_string(i))));
        ASSERT_TRUE(outcome->result);
        EXPECT_FALSE(outcome->result->error);
        EXPECT_EQ(text(outcome->result->body), "hello /n" + std::to_string(i));
        ASSERT_TRUE(outcome->result->response);
        EXPECT_EQ(outcome->result->response->statusCode, 200);
        EXPECT_EQ(outcome->result->response->headerFields.at("X-Twice"), "a, b");
        EXPECT_EQ(outcome->events.front(), "response 200");
        EXPECT_EQ(outcome->events.back(), "complete");
    }
    EXPECT_EQ(server.connections(), 1) << "plain HTTP keeps its connection alive";
    const auto requests = server.requests();
    // The test set neither field, so their absence shows that the task adds no cookies and no
    // Expect of its own.
    EXPECT_FALSE(requests[0].header("Cookie"));
    EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
}

TEST_F(HTTPTaskTest, MethodsBodiesAndHeadersReachTheWireAsGiven) {
    LoopbackHttpServer server([](const ServedRequest&) { return ServedReply{}; });
    test::ScratchFolder folder;
    const auto file = folder.write("part.bin", "FILE-BYTES");
    HTTPTask::Request request = requestFor(server.url("/put"));
    request.method = "PUT";
    request.headers = {{"X-One", "1"}, {"X-Empty", ""}};
    // The body has three parts, from memory, from a file and from memory again, which must arrive
    // in this order and as one stream. Their lengths, 1 + 10 + 1, give the Content-Length of 12.
    HTTPBody body = HTTPBody::fromBytes(Bytes{'<'});
    // The length is passed by the caller and must match the file: FILE-BYTES has 10 bytes.
    body.appendFile(file, 10);
    body.appendBytes(Bytes{'>'});
    request.body = body;
    const auto outcome = run(std::move(request));
    ASSERT_FALSE(outcome->result->error);
    const auto served = server.requests().at(0);
    EXPECT_EQ(served.method, "PUT");
    EXPECT_EQ(served.body, "<FILE-BYTES>");
    EXPECT_EQ(served.header("Content-Length"), "12");
    EXPECT_EQ(served.header("X-One"), "1");
    // An empty value is easily lost: libcurl takes a header with nothing after its colon as an
    // order to leave that header out.
    EXPECT_EQ(served.header("X-Empty"), "");
    EXPECT_EQ(served.header("Content-Type"), std::nullopt) << "curl adds no form type of its own";
    ASSERT_FALSE(outcome->sent.empty());
    // Earlier reports may vary with how the body was split, so only the last is fixed: 12 of 12
    // bytes.
    EXPECT_EQ(outcome->sent.back(), std::make_pair(std::uint64_t{12}, std::uint64_t{12}));
}

TEST_F(HTTPTaskTest, RedirectsAreFollowedOrAnswerThemselves) {
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        if (request.target == "/from") {
            reply.status = 302;
            reply.reason = "Found";
            reply.headers = {{"Location", "/to"}};
            reply.body = "moved";
        } else {
            reply.body = "arrived";
        }
        return reply;
    });
    struct Case {
        bool follow;
        int status;
        std::string body;
        std::string finalPath;
    };
    // The same 302 is asked for twice. Followed, it yields the second answer and its URL; not
    // followed, the 302 itself is the result, with its body and the URL first asked for, and is no
    // error.
    for (const Case& c : {Case{true, 200, "arrived", "/to"}, Case{false, 302, "moved", "/from"}}) {
        auto request = requestFor(server.url("/from"));
        request.followRedirects = c.follow;
        const auto outcome = run(std::move(request));
        ASSERT_TRUE(outcome->result->response) << c.follow;
        EXPECT_EQ(outcome->result->response->statusCode, c.status);
        EXPECT_EQ(text(outcome->result->body), c.body);
        EXPECT_EQ(outcome->result->response->url.path(), c.finalPath);
        EXPECT_EQ(outcome->events.front(), "response " + std::to_string(c.status))
            << "the head of a followed redirect is not reported";
    }
}

TEST_F(HTTPTaskTest, ABodyThatDoesNotArriveWholeIsAFailure) {
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        reply.headers = {{"Content-Type", "text/plain"}};
        if (request.target == "/stall") {
            // The head, then nothing for longer than the time-out.
            reply.streamedLength = 1024 * 1024;
            // Six times the 0.5 s time-out set below, so the request must give up while the server
            // is still silent.
            reply.blockDelay = std::chrono::seconds(3);
        } else if (request.target == "/short") {
            reply.body = "0123456789";
            // Ends the connection after 4 of the 10 bytes, so the client can tell the body is
            // short only by comparing it with what the head announced.
            reply.closeAfter = 4;
        } else if (request.target == "/reset") {
            reply.streamedLength = 4 * 1024 * 1024;
            reply.closeAfter = 1024 * 1024;
            // Breaks the connection off after 1 MiB of 4 instead of closing it in order. Both ways
            // must give the same kind of error.
            reply.reset = true;
        }
        return reply;
    });
    struct Case {
        std::string path;
        NetworkErrorKind kind;
    };
    for (const auto& c : {Case{"/stall", NetworkErrorKind::TimedOut},
                          Case{"/short", NetworkErrorKind::ConnectionLost},
                          Case{"/reset", NetworkErrorKind::ConnectionLost}}) {
        auto request = requestFor(server.url(c.path));
        request.timeoutInterval = 0.5;
        const auto outcome = run(std::move(request));
        ASSERT_TRUE(outcome->result->error) << c.path << " is not a success";
        EXPECT_EQ(outcome->result->error->kind, c.kind) << c.path;
        EXPECT_FALSE(outcome->result->error->description.empty());
        // The response stays available beside the error, with status 200. A caller must therefore
        // look at the error first, since a good status does not mean that the body is whole.
        ASSERT_TRUE(outcome->result->response) << "the head had arrived: " << c.path;
        EXPECT_EQ(outcome->result->response->statusCode, 200);
    }
}

TEST_F(HTTPTaskTest, RedirectsChangeTheMethodAndBodyAsBrowsersDo) {
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        if (request.target.rfind("/r/", 0) == 0) {
            // The target carries the status to answer with: "/r/303" without its first 3
            // characters is "303".
            reply.status = std::stoi(request.target.substr(3));
            reply.reason = "Moved";
            reply.headers = {{"Location", "/to"}};
            reply.body = "moved";
            return reply;
        }
        // Echoes method, body and type with single spaces between them. A GET without a body or
        // type therefore gives "GET", two spaces and "-", as in the table.
        reply.body = request.method + " " + request.body + " " +
                     request.header("Content-Type").value_or("-");
        return reply;
    });
    struct Case {
        std::string method;
        int status;
        std::string arrived;  // method, body and Content-Type at the new location
    };
    // When the method turns into GET, the body and its Content-Type must both go, since the type
    // would describe a body that is no longer sent. With 307 and 308 the method and body are
    // repeated as they were.
    const std::vector<Case> cases = {
        {"POST", 301, "GET  -"},
        {"POST", 302, "GET  -"},
        {"POST", 303, "GET  -"},
        {"PUT", 303, "GET  -"},
        {"DELETE", 303, "GET  -"},
        {"PATCH", 303, "GET  -"},
        // Only POST turns into GET on 301 and 302; other methods are repeated whole.
        {"PUT", 301, "PUT {\"a\":1} application/json"},
        {"PUT", 302, "PUT {\"a\":1} application/json"},
        {"PATCH", 302, "PATCH {\"a\":1} application/json"},
        {"POST", 307, "POST {\"a\":1} application/json"},
        {"PUT", 308, "PUT {\"a\":1} application/json"},
    };
    for (const auto& c : cases) {
        auto request = requestFor(server.url("/r/" + std::to_string(c.status)));
        request.method = c.method;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = HTTPBody::fromBytes(Bytes{'{', '"', 'a', '"', ':', '1', '}'});
        const auto outcome = run(std::move(request));
        ASSERT_FALSE(outcome->result->error) << c.method << " " << c.status;
        EXPECT_EQ(text(outcome->result->body), c.arrived) << c.method << " " << c.status;
        EXPECT_EQ(outcome->result->response->url.path(), "/to");
    }
}

TEST_F(HTTPTaskTest, RedirectLoopsLongChainsAndOtherOriginsAreHandledSafely) {
    // Listens on another port of the same host, which is enough to make it another origin. It
    // echoes the two credential fields it received, with "-" for a missing one.
    LoopbackHttpServer other([](const ServedRequest& request) {
        return ServedReply{200,
                           "OK",
                           {},
                           request.header("Authorization").value_or("-") + " " +
                               request.header("Cookie").value_or("-")};
    });
    LoopbackHttpServer server([&other](const ServedRequest& request) {
        ServedReply reply{302, "Found", {}, ""};
        const std::string& target = request.target;
        if (target == "/loop") {
            reply.headers = {{"Location", "/loop"}};
        } else if (target.rfind("/chain/", 0) == 0) {
            // /chain/N/K leads to /chain/N/K+1 until K is N.
            const auto slash = target.find('/', 7);
            // "/chain/" has 7 characters. For "/chain/20/0" the next slash is at 9, so n is read
            // from the 2 characters between and k from the rest.
            const int n = std::stoi(target.substr(7, slash - 7));
            const int k = std::stoi(target.substr(slash + 1));
            if (k < n) {
                reply.headers = {
                    {"Location", "/chain/" + std::to_string(n) + "/" + std::to_string(k + 1)}};
            } else {
                reply = ServedReply{200, "OK", {}, "end"};
            }
        } else if (target == "/away") {
            reply.headers = {{"Location", other.url("/there")}};
        } else if (target == "/near") {
            reply.headers = {{"Location", "/echo"}};
        } else {
            // Also answers "/echo", where "/near" leads, so the credentials are echoed after a
            // redirect within one origin.
            reply = ServedReply{200,
                                "OK",
                                {},
                                request.header("Authorization").value_or("-") + " " +
                                    request.header("Cookie").value_or("-")};
        }
        return reply;
    });
    struct Case {
        std::string path;
        std::optional<std::string> body;  // nothing: fails with TooManyRedirects
    };
    // Both sides of the limit are covered: "/chain/20/0" needs exactly 20 redirects and arrives,
    // while one more fails. The loop ends by the same count. Credentials survive the redirect to
    // the same origin and are dropped on the way to the other one.
    const std::vector<Case> cases = {
        {"/loop", std::nullopt}, {"/chain/20/0", "end"},    {"/chain/21/0", std::nullopt},
        {"/away", "- -"},        {"/near", "Bearer t c=1"},
    };
    for (const auto& c : cases) {
        auto request = requestFor(server.url(c.path));
        request.headers = {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}};
        const auto outcome = run(std::move(request));
        if (c.body) {
            ASSERT_FALSE(outcome->result->error) << c.path;
            EXPECT_EQ(text(outcome->result->body), *c.body) << c.path;
        } else {
            ASSERT_TRUE(outcome->result->error) << c.path;
            EXPECT_EQ(outcome->result->error->kind, NetworkErrorKind::TooManyRedirects) << c.path;
            EXPECT_FALSE(outcome->result->error->description.empty());
        }
    }
}

TEST_F(HTTPTaskTest, BodiesKeptInMemoryStopAtTheirLimitAndMemoryStaysBounded) {
    // Built before the first measurement, so the memory used in making it is not charged to a
    // request.
    const std::string bomb = test::gzipOfZeros(1024ULL * 1024 * 1024);
    LoopbackHttpServer server([&bomb](const ServedRequest& request) {
        ServedReply reply;
        if (request.target == "/endless") {
            // That is 1 TiB, far more than could arrive during the test, so only the limit can end
            // this request in time.
            reply.streamedLength = 1ULL << 40;
            reply.untilClose = true;
        } else if (request.target == "/bomb") {
            reply.headers = {{"Content-Encoding", "gzip"}};
            reply.body = bomb;
        } else if (request.target == "/announced") {
            // Eight times the limit, and of a length that the client can know before the body
            // comes.
            reply.streamedLength = 64ULL * 1024 * 1024;
        } else {
            // Exactly the limit, which must still fit: a body is too large only from one byte
            // more.
            reply.streamedLength = 8ULL * 1024 * 1024;
        }
        return reply;
    });
    constexpr std::uint64_t limit = 8ULL * 1024 * 1024;
    struct Case {
        std::string path;
        bool fits;
    };
    for (const auto& c : {Case{"/endless", false}, Case{"/bomb", false}, Case{"/announced", false},
                          Case{"/exact", true}}) {
        auto request = requestFor(server.url(c.path));
        request.maxBodySize = limit;
        // The peak is reset first and the baseline read right after, so the difference covers this
        // request and not the cases before it.
        test::resetPeakResident();
        const std::uint64_t before = test::currentResident();
        const auto outcome = run(std::move(request), std::chrono::seconds(60));
        const std::uint64_t growth = test::peakResident() - before;
        if (c.fits) {
            ASSERT_FALSE(outcome->result->error) << c.path;
            // The compressed bomb is small on the wire, so the limit has to be applied to decoded
            // bytes, which is what this size counts.
            EXPECT_EQ(outcome->result->body.size(), limit);
        } else {
            ASSERT_TRUE(outcome->result->error) << c.path;
            EXPECT_EQ(outcome->result->error->kind, NetworkErrorKind::ResponseTooLarge) << c.path;
            // The part that had arrived is not handed over, so a cut body cannot be mistaken for a
            // whole one.
            EXPECT_TRUE(outcome->result->body.empty());
        }
        // The bomb decodes to 1 GiB and the endless body never ends.
        EXPECT_LT(growth, 96ULL * 1024 * 1024) << c.path << " peak resident growth";
    }
}

TEST_F(HTTPTaskTest, EncodedBodiesAreDecodedUnlessRawBytesAreAsked) {
    const std::string plain = std::string(5000, 'v') + " decoded text";
    const std::map<std::string, std::string> encoded = {
        {"gzip", test::zlibEncoded(plain, true)},
        {"deflate", test::zlibEncoded(plain, false)},
        {"br", test::brotliEncoded(plain)},
        {"zstd", test::zstdEncoded(plain)},
    };
    LoopbackHttpServer server([&encoded](const ServedRequest& request) {
        // The target without its slash is the key into the map: "/br" selects the brotli bytes and
        // names them in Content-Encoding.
        const std::string name = request.target.substr(1);
        ServedReply reply;
        reply.headers = {{"Content-Encoding", name}, {"Content-Type", "text/plain"}};
        reply.body = encoded.at(name);
        return reply;
    });
    for (const auto& [name, bytes] : encoded) {
        // Each encoding is fetched twice. With decoding off, the body must be byte for byte what
        // the server sent, still compressed.
        for (const bool decode : {true, false}) {
            auto request = requestFor(server.url("/" + name));
            request.decodeContent = decode;
            const auto outcome = run(std::move(request));
            ASSERT_FALSE(outcome->result->error) << name;
            EXPECT_EQ(text(outcome->result->body), decode ? plain : bytes) << name << decode;
        }
    }
    // The first request belongs to the first map key with decoding on, so this is the header of a
    // request that wants decoded content.
    const auto asked = server.requests().front().header("Accept-Encoding").value_or("");
    for (const char* name : {"gzip", "deflate", "br", "zstd"}) {
        EXPECT_NE(asked.find(name), std::string::npos) << "offered: " << asked;
    }
}

TEST_F(HTTPTaskTest, RepeatedFieldsAreJoinedAndEachCookieKeepsItsLine) {
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        // The date contains a comma. Were cookies joined with ", " like other fields, they could
        // not be split apart again, so a line break separates them.
        reply.headers = {{"Set-Cookie", "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT"},
                         {"Set-Cookie", "b=2"},
                         {"Vary", "Accept"},
                         {"vary", "Origin"}};
        return reply;
    });
    const auto outcome = run(requestFor(server.url("/")));
    ASSERT_TRUE(outcome->result->response);
    std::map<std::string, std::string> lower;
    for (const auto& [name, value] : outcome->result->response->headerFields) {
        std::string key = name;
        // Header names ignore case and the result keeps one of the spellings received, so the
        // names are lowered before the look-up.
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        lower[key] = value;
    }
    EXPECT_EQ(lower["set-cookie"], "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT\nb=2");
    EXPECT_EQ(lower["vary"], "Accept, Origin");
}

TEST_F(HTTPTaskTest, FailuresMapToTheirKinds) {
    // A port that was free a moment ago refuses connections.
    int closedPort = 0;
    {
        // The block ends the server's life and frees its port, while the number is kept for the
        // first case.
        LoopbackHttpServer gone([](const ServedRequest&) { return ServedReply{}; });
        closedPort = gone.port();
    }
    LoopbackHttpServer slow([](const ServedRequest&) {
        ServedReply reply;
        // Ten times the 0.3 s time-out of its case. Here not even the head arrives, unlike in the
        // test of bodies that stop midway.
        reply.delay = std::chrono::seconds(3);
        return reply;
    });
    struct Case {
        std::string url;
        double timeout;
        NetworkErrorKind kind;
    };
    // The last two schemes are ones libcurl can handle by itself, so the task has to refuse them;
    // a file URL would otherwise read from the local disk.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", 5,
         NetworkErrorKind::CannotConnect},
        {slow.url("/"), 0.3, NetworkErrorKind::TimedOut},
        {"ftp://127.0.0.1/file", 5, NetworkErrorKind::UnsupportedURL},
        {"file:///etc/passwd", 5, NetworkErrorKind::UnsupportedURL},
    };
    for (const auto& c : cases) {
        auto request = requestFor(c.url);
        request.timeoutInterval = c.timeout;
        const auto outcome = run(std::move(request));
        ASSERT_TRUE(outcome->result) << c.url;
        ASSERT_TRUE(outcome->result->error) << c.url;
        EXPECT_EQ(outcome->result->error->kind, c.kind) << c.url;
        EXPECT_FALSE(outcome->result->error->description.empty());
    }
}

TEST_F(HTTPTaskTest, AHeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
    LoopbackHttpServer server([](const ServedRequest&) { return ServedReply{}; });
    // Three ways to spoil a header: a line break in the value that would begin a second field, a
    // line break in the name, and a colon in the name that would move the start of the value.
    for (const auto& header : std::vector<std::pair<std::string, std::string>>{
             {"X-A", "1\r\nX-Injected: yes"}, {"X-B\n", "1"}, {"X:C", "1"}}) {
        auto request = requestFor(server.url("/"));
        request.headers = {header};
        const auto outcome = run(std::move(request));
        ASSERT_TRUE(outcome->result->error);
        EXPECT_EQ(outcome->result->error->kind, NetworkErrorKind::BadRequest);
    }
    // Zero connections and not merely zero requests: the check comes before the task reaches for
    // the network.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HTTPTaskTest, CancelCompletesOnceAsCancelledInALaterTurn) {
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        reply.delay = std::chrono::seconds(5);
        return reply;
    });
    auto outcome = std::make_shared<Outcome>();
    // Started without run(), which would wait for the completion before the test could cancel.
    task = HTTPTask::start(requestFor(server.url("/")), callbacksFor(outcome));
    // Waits until the server holds the request, so the cancel hits a transfer in progress and not
    // one still to begin. The 5 s delay keeps the reply from winning the race.
    RunLoop::runUntil([&] { return !server.requests().empty(); });
    task->cancel();
    // The second call must do nothing; the completion count below would show a second report.
    task->cancel();
    EXPECT_EQ(outcome->completions, 0) << "never inside cancel()";
    RunLoop::runUntil([&] { return outcome->completions > 0; });
    // Turns the loop for another 50 ms, so a late second completion would be counted.
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_EQ(outcome->completions, 1);
    ASSERT_TRUE(outcome->result->error);
    EXPECT_EQ(outcome->result->error->kind, NetworkErrorKind::Cancelled);
    EXPECT_TRUE(task->isFinished());
}

TEST_F(HTTPTaskTest, ADownloadStreamsIntoItsFileWithProgress) {
    // The extra 7 bytes keep the length, 3145735, from being a multiple of a block size, so the
    // last piece written is a short one.
    constexpr std::uint64_t kLength = 3 * 1024 * 1024 + 7;
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        reply.streamedLength = kLength;
        return reply;
    });
    test::ScratchFolder folder;
    auto request = requestFor(server.url("/big"));
    request.downloadFile = folder / "big.bin";
    const auto outcome = run(std::move(request));
    ASSERT_FALSE(outcome->result->error);
    EXPECT_TRUE(outcome->result->body.empty()) << "the body went to the file, not memory";
    EXPECT_EQ(std::filesystem::file_size(folder / "big.bin"), kLength);
    ASSERT_FALSE(outcome->received.empty());
    // The final progress report must cover the whole length, with the total known from the head.
    EXPECT_EQ(outcome->received.back(), std::make_pair(kLength, kLength));
    const auto content = test::ScratchFolder::read(folder / "big.bin");
    // The size alone would not show wrong bytes, so the start of the served pattern is compared
    // too.
    EXPECT_EQ(content.substr(0, 3), "abc");
}

// ---- TLS ----

class HTTPTaskTlsTest : public HTTPTaskTest {
  protected:
    // Made on first use and kept for the rest of the process, so the TLS tests share one set
    // instead of generating keys each time. References into it stay valid for a whole test.
    static test::TestCertificates& certificates() {
        static test::TestCertificates made;
        return made;
    }
    // Serves the identity with no further certificates in its chain. Passing a client CA makes the
    // server ask clients for a certificate.
    static LoopbackHttpServer::Tls tlsWith(const test::TestIdentity& identity,
                                           std::optional<test::TestIdentity> clientCA = {}) {
        return LoopbackHttpServer::Tls{identity, {}, std::move(clientCA)};
    }
};

TEST_F(HTTPTaskTlsTest, TheTrustHandlerSeesThePeerChainAndDecides) {
    const auto& certs = certificates();
    LoopbackHttpServer server(
        [](const ServedRequest&) {
            return ServedReply{200, "OK", {}, "secret"};
        },
        LoopbackHttpServer::Tls{certs.server, {certs.ca}, std::nullopt});
    for (const bool accept : {true, false}) {
        std::vector<Bytes> seen;
        std::string host;
        auto request = requestFor(server.url("/"));
        // The handler writes to locals by reference, which holds because run() returns after the
        // task has completed.
        request.serverTrustHandler = [&](const ServerTrust& trust) {
            seen = trust.certificateChain();
            host = trust.host();
            return accept;
        };
        const auto outcome = run(std::move(request));
        ASSERT_EQ(seen.size(), 2U);
        // The order matters to handlers: the server's own certificate comes first and its issuer
        // after it.
        EXPECT_EQ(seen[0], certs.server.der());
        EXPECT_EQ(seen[1], certs.ca.der());
        EXPECT_EQ(host, "127.0.0.1");
        if (accept) {
            EXPECT_FALSE(outcome->result->error);
            EXPECT_EQ(text(outcome->result->body), "secret");
        } else {
            ASSERT_TRUE(outcome->result->error);
            EXPECT_EQ(outcome->result->error->kind, NetworkErrorKind::SecureConnectionFailed);
            // The refusal falls in the handshake, before any HTTP is spoken, so there is no head
            // to report, unlike with a body that breaks off.
            EXPECT_FALSE(outcome->result->response);
        }
    }
    EXPECT_EQ(server.requests().size(), 1U) << "a refused server never sees the request";
}

TEST_F(HTTPTaskTlsTest, WhereTLSIsRequiredNoHopIsPlain) {
    const auto& certs = certificates();
    LoopbackHttpServer plain([](const ServedRequest&) { return ServedReply{200, "OK", {}, "x"}; });
    LoopbackHttpServer secure(
        [&plain](const ServedRequest& request) {
            if (request.target == "/down") {
                return ServedReply{302, "Found", {{"Location", plain.url("/")}}, ""};
            }
            // Any other target redirects within the secure server first, so "/first" reaches the
            // plain address only at its second redirect.
            return ServedReply{302, "Found", {{"Location", "/down"}}, ""};
        },
        tlsWith(certs.server));
    // The plain address is tried as the first URL, after one redirect and after two. The same kind
    // of error is expected for each, even where no redirect took place.
    for (const auto& url : {plain.url("/"), secure.url("/down"), secure.url("/first")}) {
        auto request = requestFor(url);
        request.requireTLS = true;
        // Accepts any certificate, so a failure here cannot come from the test certificate being
        // unknown.
        request.serverTrustHandler = [](const ServerTrust&) { return true; };
        const auto outcome = run(std::move(request));
        ASSERT_TRUE(outcome->result->error) << url;
        EXPECT_EQ(outcome->result->error->kind, NetworkErrorKind::InsecureRedirect) << url;
    }
    EXPECT_EQ(plain.connections(), 0);
}

TEST_F(HTTPTaskTlsTest, WithoutAHandlerTheSystemTrustDecides) {
    const auto& certs = certificates();
    LoopbackHttpServer server([](const ServedRequest&) { return ServedReply{}; },
                              tlsWith(certs.selfSigned));
    const auto outcome = run(requestFor(server.url("/")));
    ASSERT_TRUE(outcome->result->error);
    EXPECT_EQ(outcome->result->error->kind, NetworkErrorKind::SecureConnectionFailed);
}

TEST_F(HTTPTaskTlsTest, ServerTrustEvaluationChecksAnchorsAndHostName) {
    const auto& certs = certificates();
    // Built straight from the certificates, own one first, so the evaluation is tested without a
    // connection.
    const ServerTrust trust("127.0.0.1", {certs.server.der(), certs.ca.der()});
    struct Case {
        std::vector<Bytes> anchors;
        std::optional<std::string> host;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {{certs.ca.der()}, std::string("127.0.0.1"), true},
        {{certs.ca.der()}, std::string("localhost"), true},
        {{certs.ca.der()}, std::string("example.org"), false},
        {{certs.ca.der()}, std::nullopt, true},
        {{certs.server.der()}, std::string("127.0.0.1"), true},  // a leaf may be the anchor
        {{certs.otherCA.der()}, std::string("127.0.0.1"), false},
        {{}, std::string("127.0.0.1"), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto evaluation = trust.evaluateWithAnchors(cases[i].anchors, cases[i].host);
        EXPECT_EQ(evaluation.trusted, cases[i].trusted) << "case " << i;
    }
    EXPECT_FALSE(trust.evaluate(std::string("127.0.0.1")).trusted)
        << "the test CA is not in the system's store";
}

TEST_F(HTTPTaskTlsTest, AClientCertificateIsShownWhenTheServerAsks) {
    const auto& certs = certificates();
    LoopbackHttpServer server(
        [](const ServedRequest& request) {
            // The reply names the certificate the server received, so the body shows what the
            // client presented.
            return ServedReply{200, "OK", {}, request.clientCertificateName.value_or("none")};
        },
        tlsWith(certs.server, certs.ca));
    const auto credential =
        ClientCredential::importPKCS12(certs.client.pkcs12("pass", &certs.ca), "pass");
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->certificates().size(), 1U);
    // A wrong password and bytes that are no archive both give an empty result, so a caller has
    // one check to make.
    EXPECT_FALSE(ClientCredential::importPKCS12(certs.client.pkcs12("pass"), "wrong"));
    EXPECT_FALSE(ClientCredential::importPKCS12(Bytes{1, 2, 3}, "pass"));
    const auto legacy = certs.client.legacyPKCS12("old", &certs.ca);
    {
        // Without its provider the default context cannot read it: the test means something.
        const unsigned char* bytes = legacy.data();
        // d2i_PKCS12 moves the pointer it is given past what it read, which is why it gets a local
        // copy of the address.
        PKCS12* archive = d2i_PKCS12(nullptr, &bytes, static_cast<long>(legacy.size()));
        EVP_PKEY* key = nullptr;
        X509* certificate = nullptr;
        // PKCS12_parse returns 1 on success. When it fails the key and certificate may stay null,
        // which the free functions accept.
        EXPECT_NE(PKCS12_parse(archive, "old", &key, &certificate, nullptr), 1);
        EVP_PKEY_free(key);
        X509_free(certificate);
        PKCS12_free(archive);
        // The expected failure leaves entries in the thread's OpenSSL error queue, where a later
        // call could take them for its own.
        ERR_clear_error();
    }
    const auto fromLegacy = ClientCredential::importPKCS12(legacy, "old");
    ASSERT_TRUE(fromLegacy) << "RC2 and 3DES files load";
    // Both archives were made from the same identity, so the older encryption must not change
    // which certificate comes out.
    EXPECT_EQ(fromLegacy->certificate(), credential->certificate());
    EXPECT_FALSE(ClientCredential::importPKCS12(legacy, "wrong"));
    // A null context means the process-wide default one. A provider left loaded there would let
    // the old ciphers be used outside this import.
    EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy")) << "loaded for the parse only";

    for (const bool withCredential : {true, false}) {
        auto request = requestFor(server.url("/"));
        request.serverTrustHandler = [](const ServerTrust&) { return true; };
        if (withCredential) {
            // The request takes a function that yields the credential. The capture is by value, so
            // the function does not depend on the local variable.
            request.clientCredential = [credential] { return credential; };
        }
        const auto outcome = run(std::move(request));
        if (withCredential) {
            ASSERT_FALSE(outcome->result->error);
            EXPECT_EQ(text(outcome->result->body), "Test Client");
        } else {
            // The server insists on a certificate, so going without one has to fail. The kind is
            // left open, as the refusal can reach the client at different points of the exchange.
            ASSERT_TRUE(outcome->result->error);
        }
    }
}

}  // namespace
}  // namespace vellora::platform
