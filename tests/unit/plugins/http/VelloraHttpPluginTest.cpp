/*
 * Drives the HTTP plug-in through its command interface against servers on the loopback address,
 * and checks both the reply handed to script and what the server received. A test calls start() to
 * build the plug-ins, then send() issues a command under a fresh callback id and await() turns the
 * run loop until the delegate has recorded the answer; call() joins the two. The delegate is
 * shared state: it counts the answers and supplies the preferences and the file plug-in. The TLS
 * fixture adds test certificates and a substitute trust store for the trust modes, pinning and
 * client certificates, ending with a real nginx.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "NginxServer.h"
#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "ShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/NetworkActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "plugins/file/VLRFile.h"
#include "plugins/http/VelloraHttpPlugin.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using test::LoopbackHttpServer;
using test::ServedReply;
using test::ServedRequest;
using S = VLRCommandStatus;

// Keeps every reply and counts them per callback id; the file plug-in is the "File"
// service.
class Delegate : public test::RecordingCommandDelegate {
  public:
    // Any other name gives null. Before start() has filled the file member, "File" gives null as
    // well.
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view name) override {
        return name == "File" ? file : nullptr;
    }
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        // await() compares this count with 1. Looking the reply up by its id would not show that
        // the same id had been answered twice.
        ++counts[std::string(callbackId)];
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    Json settings() override { return preferences; }
    std::shared_ptr<VLRFile> file;
    std::map<std::string, int> counts;
    // Tests may change this while the plug-in is running: settings() returns a copy of whatever it
    // holds at the time of the call.
    Json preferences = Json::object();
};

// Answers with the request's method, target and body, and echoes chosen headers back.
ServedReply echo(const ServedRequest& request) {
    ServedReply reply;
    // X-Method repeats the method in a header because the reply to a HEAD request has no body to
    // read it from.
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Method", request.method}};
    reply.body = request.method + " " + request.target + " " + request.body;
    return reply;
}

// Sets an environment variable for the scope.
class ScopedEnvironment {
  public:
    // The old value is copied into a string before the variable changes, since the pointer from
    // getenv may not survive setenv. An empty optional removes the variable, which is not the same
    // as setting it to an empty string.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = ::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // Objects for the same name must be destroyed in reverse order of creation, as local variables
    // are; otherwise an inner value would be put back last and outlive the test.
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    // The pointer is kept, not the text, so the name must outlive this object. String literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// The plug-in exists from start() on, not from SetUp(), so a test can first write bundle files,
// fill the sandbox or set environment variables that pluginInitialize() should find.
class VelloraHttpPluginTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The count belongs to the process and not to a plug-in object, so a leftover from an
        // earlier test would upset the checks for 0 and 2.
        platform::NetworkActivityIndicator::reset();
    }
    void TearDown() override {
        // There may be no plug-in here: one test disposes of it and resets the pointer itself, and
        // another calls TearDown() by hand before its first start().
        if (plugin) {
            plugin->dispose();
            // The condition never holds, so the run loop turns for the full 20 ms. Work left over
            // from dispose() can finish while the plug-in and the delegate still exist.
            platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
        plugin.reset();
        ShellFixture::TearDown();
    }

    void start() {
        // For both plug-ins the controller and the delegate are set before pluginInitialize(), and
        // the file plug-in is ready before the HTTP plug-in starts. A second call in the same test
        // replaces both objects but keeps the delegate, with its counts and replies.
        controller = loadController();
        delegate->file = std::make_shared<VLRFile>();
        delegate->file->setViewController(controller);
        delegate->file->setCommandDelegate(delegate);
        delegate->file->pluginInitialize();
        plugin = std::make_shared<VelloraHttpPlugin>();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    // Sends the command; returns its id.
    std::string send(const std::string& action, Json arguments) {
        // The ids run Http1, Http2 and so on, so answers to different commands in a test are never
        // counted together. This callback id is separate from the request id among the arguments,
        // which is what "abort" looks for.
        const std::string id = "Http" + std::to_string(++calls);
        EXPECT_TRUE(plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), id, "Http", action)));
        return id;
    }

    // Waits for the reply to that id, and a little longer, and checks it came once.
    VLRPluginResult await(const std::string& id,
                          std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        platform::RunLoop::runUntil([&] { return delegate->replies.count(id) > 0; }, wait);
        // The extra 20 ms give a second, unwanted answer time to arrive before the count is
        // checked. If no answer came at all, the count is 0, the expectation fails and an empty
        // result is returned, so the end iterator is never dereferenced.
        platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(delegate->counts[id], 1) << "answered once";
        const auto it = delegate->replies.find(id);
        return it == delegate->replies.end() ? VLRPluginResult() : it->second;
    }

    // Blocks until the answer is there. Tests that need a request to stay open while something
    // else happens use send() and await() separately.
    VLRPluginResult call(const std::string& action, Json arguments) {
        return await(send(action, std::move(arguments)));
    }

    // Builds the argument list for the commands without a body. The order is fixed: URL, headers,
    // a constant 0, the time-out in seconds, whether to follow redirects, the response type and
    // the request id. The id is a Json value because tests pass numbers as well as strings.
    static Json getArgs(const std::string& url, Json headers = Json::object(),
                        const std::string& responseType = "text", bool follow = true,
                        double timeout = 10, Json reqId = "r") {
        return Json{url, std::move(headers), 0, timeout, follow, responseType, std::move(reqId)};
    }
    // The data and the serializer stand between the URL and the headers, so the later arguments
    // sit two places further on than in getArgs(). Redirects are followed, the time-out is 10
    // seconds and the request id is "p".
    static Json postArgs(const std::string& url, Json data, const std::string& serializer,
                         Json headers = Json::object(), const std::string& responseType = "text") {
        return Json{url,  std::move(data), serializer, std::move(headers), 0, 10,
                    true, responseType,    "p"};
    }

    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<VelloraHttpPlugin> plugin;
    int calls = 0;
};

// Runs the seven methods through one table. The answers share a shape: status, final URL and
// headers with lower-case names, so the server's X-Method is read back as x-method.
TEST_F(VelloraHttpPluginTest, EachMethodRepliesWithTheResponseDictionary) {
    start();
    LoopbackHttpServer server(echo);
    struct Case {
        std::string action;
        std::string method;
        bool withData;
    };
    for (const Case& c : std::vector<Case>{{"get", "GET", false},
                                           {"delete", "DELETE", false},
                                           {"head", "HEAD", false},
                                           {"options", "OPTIONS", false},
                                           {"post", "POST", true},
                                           {"put", "PUT", true},
                                           {"patch", "PATCH", true}}) {
        const auto url = server.url("/m?x=1");
        const auto reply = call(
            c.action, c.withData ? postArgs(url, Json{{"k", "v"}}, "urlencoded") : getArgs(url));
        ASSERT_EQ(reply.status(), S::OK) << c.action << reply.message().dump();
        const Json message = reply.message();
        EXPECT_EQ(message["status"], 200);
        EXPECT_EQ(message["url"], url);
        EXPECT_EQ(message["headers"]["x-method"], c.method);
        EXPECT_EQ(message["headers"]["content-type"], "text/plain; charset=utf-8");
        EXPECT_FALSE(message.contains("error"));
        if (c.action == "head") {
            EXPECT_FALSE(message.contains("data")) << "a HEAD reply has no data";
        } else {
            // For post this is "POST /m?x=1 k=v". For get the body is empty and the text ends in
            // the space that echo() puts before it.
            EXPECT_EQ(message["data"], c.method + " /m?x=1 " + (c.withData ? "k=v" : ""));
        }
    }
    // Each finished request must have left the plug-in's registry, not just have been answered.
    EXPECT_EQ(plugin->requestsInFlight(), 0U);
}

TEST_F(VelloraHttpPluginTest, EachSerializerPutsItsBytesOnTheWire) {
    start();
    LoopbackHttpServer server(echo);
    // The four arrays are read side by side, one index per part. Index 0 has neither file name nor
    // type and becomes a plain field holding v1; index 1 becomes a file part with both. The
    // contents travel as Base64 and must reach the wire decoded.
    const Json multipartData = {
        {"buffers",
         {platform::Base64::encode(Bytes{'v', '1'}), platform::Base64::encode(Bytes{1, 2})}},
        {"names", {"field", "upload"}},
        {"fileNames", {nullptr, "a.bin"}},
        {"types", {nullptr, "application/x-test"}}};
    struct Case {
        std::string serializer;
        Json data;
        Json headers;
        std::string body;         // "" with boundary: the multipart layout below
        std::string contentType;  // "multipart": checked by pattern
    };
    // JSON is written with sorted keys, so b before a in the data still gives a first. A
    // Content-Type from script wins over the serializer's own. In the urlencoded case nested keys
    // become a[x] with the brackets percent-encoded, array elements repeat b[], and a null leaves
    // the bare name without an equals sign. An unknown serializer name is handled as urlencoded,
    // and null data as an empty body. The raw bytes need an explicit length of 3 because they
    // begin with a zero byte.
    const std::vector<Case> cases = {
        {"json", Json{{"b", {1, 2}}, {"a", "é"}}, Json::object(), "{\"a\":\"é\",\"b\":[1,2]}",
         "application/json"},
        {"json", Json{{"a", 1}}, Json{{"Content-Type", "application/vnd.test+json"}}, "{\"a\":1}",
         "application/vnd.test+json"},
        {"utf8", Json{{"text", "é"}}, Json::object(), "\xC3\xA9", "text/plain; charset=utf-8"},
        {"raw", Json::binary(Bytes{0, 255, 10}), Json::object(), std::string("\0\xFF\n", 3),
         "application/octet-stream"},
        {"urlencoded", Json{{"b", {1, 2}}, {"a", {{"x", "1 2"}, {"y", nullptr}}}}, Json::object(),
         "a%5Bx%5D=1%202&a%5By%5D&b%5B%5D=1&b%5B%5D=2", "application/x-www-form-urlencoded"},
        {"anything", nullptr, Json::object(), "", "application/x-www-form-urlencoded"},
        {"multipart", multipartData, Json::object(), "", "multipart"},
    };
    for (const auto& c : cases) {
        // The reply is asked for as a blob because echo() sends the request body back labelled as
        // UTF-8. With the raw bytes 0, 255 and 10 in it, a text reply would fail to decode and
        // hide what this test is about.
        const auto reply =
            call("post", postArgs(server.url("/s"), c.data, c.serializer, c.headers, "blob"));
        ASSERT_EQ(reply.status(), S::OK) << c.serializer << reply.message().dump();
        const auto served = server.requests().back();
        const auto contentType = served.header("Content-Type").value_or("");
        EXPECT_EQ(served.header("Content-Length"), std::to_string(served.body.size()));
        if (c.contentType != "multipart") {
            EXPECT_EQ(served.body, c.body) << c.serializer;
            EXPECT_EQ(contentType, c.contentType) << c.serializer;
            continue;
        }
        std::smatch match;
        // The test cannot know the boundary beforehand, so it takes it from the header and builds
        // the expected body with it. This also proves that the header and the body use the same
        // boundary.
        ASSERT_TRUE(
            std::regex_match(contentType, match,
                             std::regex("multipart/form-data; boundary=(Boundary\\+[0-9A-F]{16})")))
            << contentType;
        const std::string b = match[1];
        EXPECT_EQ(served.body,
                  "--" + b + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nv1\r\n--" +
                      b +
                      "\r\nContent-Disposition: form-data; name=\"upload\"; "
                      "filename=\"a.bin\"\r\nContent-Type: application/x-test\r\n\r\n" +
                      std::string("\x01\x02", 2) + "\r\n--" + b + "--\r\n");
    }
}

TEST_F(VelloraHttpPluginTest, DefaultHeadersCanBeReplacedByScript) {
    // Must be written before start(), which loads the controller from the bundle; the version
    // comes back as TestApp/2.5 in the User-Agent.
    writeInfo("<key>CFBundleShortVersionString</key><string>2.5</string>");
    ScopedEnvironment languages("LANGUAGE", "de:fr:it:es:pt:nl:sv");
    start();
    LoopbackHttpServer server(echo);
    ASSERT_EQ(call("options", getArgs(server.url("/"))).status(), S::OK);
    auto served = server.requests().back();
    EXPECT_EQ(served.header("User-Agent"), "TestApp/2.5 (Phone; iOS " +
                                               platform::Screen::main().profile().systemVersion +
                                               "; Scale/3.00)");
    // Seven languages were set and six are sent: the weights fall by 0.1 from 1 to 0.5, and the
    // seventh, sv, is left out.
    EXPECT_EQ(served.header("Accept-Language"),
              "de;q=1, fr;q=0.9, it;q=0.8, es;q=0.7, pt;q=0.6, nl;q=0.5");
    // An OPTIONS request without data still carries a form content type and a length of 0. The GET
    // request further down has no Content-Type at all.
    EXPECT_EQ(served.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(served.header("Content-Length"), "0");
    EXPECT_FALSE(served.header("Cookie"));

    // The lower-case name must replace the default User-Agent and not add a second one, as header
    // names are compared without regard to case.
    ASSERT_EQ(call("get", getArgs(server.url("/"), Json{{"user-agent", "Mine"}, {"X-Extra", "1"}}))
                  .status(),
              S::OK);
    served = server.requests().back();
    EXPECT_EQ(served.header("User-Agent"), "Mine");
    EXPECT_EQ(served.header("X-Extra"), "1");
    EXPECT_EQ(served.header("Content-Type"), std::nullopt);
}

TEST_F(VelloraHttpPluginTest, TheCLocaleAsksForEnglish) {
    // LANGUAGE, LC_ALL and LC_MESSAGES rank above LANG when the message language is chosen, so a
    // value from the machine running the test would hide the one set in the loop.
    ScopedEnvironment languages("LANGUAGE", std::nullopt);
    ScopedEnvironment all("LC_ALL", std::nullopt);
    ScopedEnvironment messages("LC_MESSAGES", std::nullopt);
    LoopbackHttpServer server(echo);
    for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
        // Set before start(), so the plug-in of this round is created with the locale already in
        // place. The old value returns at the end of each round.
        ScopedEnvironment lang("LANG", std::string(locale));
        start();
        ASSERT_EQ(call("get", getArgs(server.url("/"))).status(), S::OK);
        EXPECT_EQ(server.requests().back().header("Accept-Language"), "en;q=1") << locale;
    }
}

TEST_F(VelloraHttpPluginTest, TextIsDecodedInTheDeclaredCharset) {
    start();
    struct Case {
        std::string contentType;
        std::string bytes;
        std::optional<std::string> text;  // nothing: the decoding failure
    };
    // A declared charset has no fallback: the byte FF under utf-8 fails, while 81 with no charset
    // declared still ends as ISO 8859-1. Quotes around the charset name are accepted. The bytes 82
    // A0 are valid Shift_JIS, but that charset is not supported, so they fail like broken text.
    const std::vector<Case> cases = {
        {"text/plain; charset=utf-8", "\xC3\xA9", "é"},
        {"text/plain; charset=ISO-8859-1", "\xE9", "é"},
        {"text/plain; charset=\"latin1\"", "caf\xE9", "café"},
        {"text/plain; charset=Shift_JIS", "\x82\xA0", std::nullopt},
        {"text/plain; charset=utf-8", "\xFF", std::nullopt},
        {"text/plain", "\x93ok\x94", "\u201Cok\u201D"},  // Windows-1252 before ISO 8859-1
        {"text/plain", "\x81", "\u0081"},                // not Windows-1252: ISO 8859-1
        {"text/plain", "", ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own server, because the handler refers to the loop variable and must
        // not outlive the round.
        LoopbackHttpServer server([&](const ServedRequest&) {
            return ServedReply{200, "OK", {{"Content-Type", c.contentType}}, c.bytes};
        });
        const auto reply = call("get", getArgs(server.url("/")));
        if (c.text) {
            ASSERT_EQ(reply.status(), S::OK) << c.contentType;
            EXPECT_EQ(reply.message()["data"], *c.text) << c.contentType;
        } else {
            ASSERT_EQ(reply.status(), S::Error) << c.contentType;
            // The HTTP exchange itself went well, so the status stays 200 although the command is
            // answered as an error.
            EXPECT_EQ(reply.message()["status"], 200);
            EXPECT_EQ(reply.message()["error"],
                      "Could not decode response data due to invalid or unknown charset encoding");
        }
    }
    LoopbackHttpServer bytes([](const ServedRequest&) {
        return ServedReply{200, "OK", {}, std::string("\0\x01\xFF", 3)};
    });
    // The other response types skip charset decoding and hand the bytes over as Base64: 00 01 FF
    // splits into the six-bit values 0, 0, 7 and 63, which are written AAH/.
    EXPECT_EQ(call("get", getArgs(bytes.url("/"), Json::object(), "arraybuffer")).message()["data"],
              "AAH/");
}

TEST_F(VelloraHttpPluginTest, StatusesOutside2xxFailWithTheirBody) {
    start();
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        // Both /empty and /404 answer 404 and differ in their body, so the error is also checked
        // for a response that has none.
        reply.status = request.target == "/empty" ? 404 : request.target == "/500" ? 500 : 404;
        reply.reason = "Whatever";
        reply.headers = {{"Content-Type", "text/plain"}};
        reply.body = request.target == "/empty" ? "" : "not here";
        return reply;
    });
    struct Case {
        std::string path;
        std::string responseType;
        int status;
        std::string error;
    };
    // The /500 case asks for a blob, yet its error is expected as the readable text "not here" and
    // not as Base64.
    for (const auto& c : std::vector<Case>{{"/404", "text", 404, "not here"},
                                           {"/empty", "text", 404, ""},
                                           {"/500", "blob", 500, "not here"}}) {
        const auto reply = call("get", getArgs(server.url(c.path), Json::object(), c.responseType));
        ASSERT_EQ(reply.status(), S::Error);
        const Json message = reply.message();
        EXPECT_EQ(message["status"], c.status);
        EXPECT_EQ(message["error"], c.error);
        EXPECT_EQ(message["url"], server.url(c.path));
        EXPECT_EQ(message["headers"]["content-type"], "text/plain");
        // The body of a failed response travels under "error", so script finds no "data" next to
        // it.
        EXPECT_FALSE(message.contains("data"));
    }
}

TEST_F(VelloraHttpPluginTest, RedirectsFollowedOrReportedAsFailures) {
    start();
    LoopbackHttpServer server([](const ServedRequest& request) {
        if (request.target == "/old") {
            return ServedReply{302, "Found", {{"Location", "/new"}}, "gone"};
        }
        return ServedReply{200, "OK", {}, "new place"};
    });
    auto reply = call("get", getArgs(server.url("/old"), Json::object(), "text", true));
    ASSERT_EQ(reply.status(), S::OK);
    // After a redirect the reply names the address that finally answered, not the one script asked
    // for.
    EXPECT_EQ(reply.message()["url"], server.url("/new"));
    EXPECT_EQ(reply.message()["data"], "new place");
    // With following switched off the 302 is itself the response. It lies outside 2xx and fails
    // like any other such status, with its own body as the error and its Location header left for
    // script to read.
    reply = call("get", getArgs(server.url("/old"), Json::object(), "text", false));
    ASSERT_EQ(reply.status(), S::Error);
    EXPECT_EQ(reply.message()["status"], 302);
    EXPECT_EQ(reply.message()["error"], "gone");
    EXPECT_EQ(reply.message()["headers"]["location"], "/new");
}

TEST_F(VelloraHttpPluginTest, TimeOutAbortAndUnknownIds) {
    start();
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        reply.delay = std::chrono::seconds(3);
        return reply;
    });
    // The server waits 3 seconds and the request allows 0.3, so the time-out comes first, well
    // before the 10 seconds await() would wait.
    auto reply = call("get", getArgs(server.url("/"), Json::object(), "text", true, 0.3));
    ASSERT_EQ(reply.status(), S::Error);
    EXPECT_EQ(reply.message()["status"], -4);
    EXPECT_EQ(reply.message()["error"], "The request timed out.");

    // Sent without waiting, because the request must still be open when the abort arrives. The id
    // "slow" in the arguments is what the abort names.
    const auto id = send("get", getArgs(server.url("/"), Json::object(), "text", true, 10, "slow"));
    EXPECT_EQ(call("abort", Json{"slow"}).message(), (Json{{"aborted", true}}));
    reply = await(id);
    ASSERT_EQ(reply.status(), S::Error);
    // The whole object is compared: an aborted request that had no response yet reports neither a
    // URL nor headers.
    EXPECT_EQ(reply.message(), (Json{{"status", -8}, {"error", "Request was aborted"}}));
    // The entry went away when the request was answered, so aborting it again is like aborting an
    // id that never existed. Both are answered normally with false and not as an error.
    EXPECT_EQ(call("abort", Json{"slow"}).message(), (Json{{"aborted", false}}));
    EXPECT_EQ(call("abort", Json{"never"}).message(), (Json{{"aborted", false}}));
}

TEST_F(VelloraHttpPluginTest, AResponseThatDidNotArriveWholeFailsWithItsReason) {
    start();
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        reply.headers = {{"Content-Type", "text/plain"}};
        if (request.target == "/stall") {
            // The head arrives at once, but 2 seconds between blocks outlast the 0.5 second
            // time-out of the requests below, so the failure falls in the middle of the body.
            reply.streamedLength = 1024 * 1024;
            reply.blockDelay = std::chrono::seconds(2);
        } else if (request.target == "/short") {
            reply.body = std::string(1000, 's');
            // The connection closes after 10 of the 1000 bytes. An orderly close must not pass for
            // the end of the body when the length shows that some of it is missing.
            reply.closeAfter = 10;
        } else {
            reply.streamedLength = 4 * 1024 * 1024;
            reply.closeAfter = 1024 * 1024;
            // Ends the connection with a reset, after 1 of 4 MiB. Script is given the same status
            // and reason as for the early close above.
            reply.reset = true;
        }
        return reply;
    });
    struct Case {
        std::string path;
        int status;
        std::string reason;
    };
    const auto target = platform::Sandbox::current().documents() / "cut.bin";
    for (const auto& c : {Case{"/stall", -4, "The request timed out."},
                          Case{"/short", -1, "The network connection was lost."},
                          Case{"/reset", -1, "The network connection was lost."}}) {
        auto reply = call("get", getArgs(server.url(c.path), Json::object(), "text", true, 0.5));
        ASSERT_EQ(reply.status(), S::Error) << c.path;
        EXPECT_EQ(reply.message()["status"], c.status) << c.path;
        EXPECT_EQ(reply.message()["error"], c.reason) << c.path;
        EXPECT_EQ(reply.message()["url"], server.url(c.path)) << "the head had come";
        EXPECT_FALSE(reply.message().contains("data"));

        // The same three failures with a file as the target. The status stays the same, the reason
        // follows a fixed prefix, and nothing may be left at the target path, not even the part
        // that had arrived.
        reply = call("downloadFile",
                     Json{server.url(c.path), Json::object(), target.string(), 0, 0.5, true, "d"});
        ASSERT_EQ(reply.status(), S::Error) << c.path;
        EXPECT_EQ(reply.message()["status"], c.status) << c.path;
        EXPECT_EQ(reply.message()["error"], "There was an error downloading the file: " + c.reason);
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(VelloraHttpPluginTest, ResponsesKeptInMemoryAreBoundedByThePreference) {
    start();
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        // One byte separates the two answers: 2000 bytes just fit the limit set below, and 2001
        // are too many.
        reply.body = std::string(request.target == "/big" ? 2001 : 2000, 'b');
        return reply;
    });
    // Set after start(), so the limit must be read from the settings later than
    // pluginInitialize(). Its value is text, as the unusable ones below are.
    delegate->preferences["httpmaxresponsesize"] = "2000";
    auto reply = call("get", getArgs(server.url("/fits")));
    ASSERT_EQ(reply.status(), S::OK);
    EXPECT_EQ(reply.message()["data"].get<std::string>().size(), 2000U);
    reply = call("get", getArgs(server.url("/big"), Json::object(), "arraybuffer"));
    ASSERT_EQ(reply.status(), S::Error);
    EXPECT_EQ(reply.message()["status"], -1);
    EXPECT_EQ(reply.message()["error"],
              "The response is larger than the limit for responses kept in memory.");
    // Empty, negative, zero and non-numeric values all fall back to 256 MiB. "1e9" is among them:
    // it is neither read as a thousand million nor cut short to 1.
    for (const char* unusable : {"", "-5", "0", "lots", "1e9"}) {
        delegate->preferences["httpmaxresponsesize"] = unusable;
        EXPECT_EQ(plugin->maxResponseSize(), 256ULL * 1024 * 1024) << unusable;
    }
}

TEST_F(VelloraHttpPluginTest, HeaderListsAndRepeatedCookies) {
    start();
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        reply.headers = {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}};
        reply.body = request.header("X-List").value_or("none");
        return reply;
    });
    // A header value may be an array of strings, which goes out as a single header joined with a
    // comma and a space: "a" and "b c" arrive as "a, b c".
    auto reply = call("get", getArgs(server.url("/"), Json{{"X-List", Json{"a", "b c"}}}));
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(reply.message()["data"], "a, b c");
    EXPECT_EQ(reply.message()["headers"]["set-cookie"], "a=1; Path=/\nb=2")
        << "one line per cookie: a comma may be part of a cookie";
    // One bad element spoils the whole list, whether it is not a string or holds a line break. The
    // element before it is not sent on its own.
    for (const Json& bad : {Json{"a", 1}, Json{"ok", "x\r\nInjected: 1"}}) {
        reply = call("get", getArgs(server.url("/"), Json{{"X-List", bad}}));
        EXPECT_EQ(reply.status(), S::Error) << bad;
        EXPECT_EQ(reply.message()["status"], -1);
    }
    // The one request is the good one from the start of the test; the two bad lists never reached
    // the server.
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(VelloraHttpPluginTest, ARequestIdReusedByALaterRequestStaysAbortable) {
    // The first request's completion must not take the second one's registry entry.
    start();
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        reply.delay =
            request.target == "/slow" ? std::chrono::seconds(5) : std::chrono::milliseconds(0);
        return reply;
    });
    // Both requests are sent under the id "same" before either is waited for, so the second
    // registers while the first is still open.
    const auto fast =
        send("get", getArgs(server.url("/fast"), Json::object(), "text", true, 10, "same"));
    const auto slow =
        send("get", getArgs(server.url("/slow"), Json::object(), "text", true, 10, "same"));
    // Waiting for the fast request makes sure its clean-up has run before the abort. If that
    // removed the entry by id alone, the abort would find nothing and answer false while the slow
    // request ran on.
    await(fast);
    EXPECT_EQ(call("abort", Json{"same"}).message(), (Json{{"aborted", true}}));
    EXPECT_EQ(await(slow).message()["status"], -8);
}

TEST_F(VelloraHttpPluginTest, BadArgumentsAreAnsweredAndNothingIsSent) {
    start();
    LoopbackHttpServer server(echo);
    const auto url = server.url("/");
    struct Case {
        std::string action;
        Json arguments;
    };
    // The cases cover missing arguments, wrong types, an unusable URL, line breaks in header names
    // and values, and data that does not suit its serializer: raw takes bytes, utf8 an object with
    // a "text" entry, json no binary values, and multipart four arrays with valid Base64. Part
    // names with quotes are refused here, although MultipartFormData would escape them. The type
    // ending in a zero byte needs its length of 11 spelled out, or the string would stop before
    // that byte.
    const std::vector<Case> cases = {
        {"get", Json::array()},
        {"get", Json{url}},
        {"get", Json{42, Json::object(), 0, 10, true, "text", "r"}},
        {"get", Json{url, nullptr, 0, 10, true, "text", "r"}},
        {"get", Json{url, Json::object(), 0, "ten", true, "text", "r"}},
        {"get", Json{"not a url", Json::object(), 0, 10, true, "text", "r"}},
        {"get", getArgs(url, Json{{"X-A", "1\r\nX-Injected: 1"}})},
        {"get", getArgs(url, Json{{"X-B\n", "1"}})},
        {"get", getArgs(url, Json{{"X-C", 5}})},
        {"post", postArgs(url, Json{{"a", 1}}, "raw")},
        {"post", postArgs(url, Json{{"other", "x"}}, "utf8")},
        {"post", postArgs(url, "text", "utf8")},
        {"post", postArgs(url,
                          Json{{"buffers", {"!!"}},
                               {"names", {"a"}},
                               {"fileNames", {nullptr}},
                               {"types", {nullptr}}},
                          "multipart")},
        {"post", postArgs(url, Json{{"buffers", {"YQ=="}}}, "multipart")},
        // Part names, file names and types that would end their header line or quote.
        {"post", postArgs(url,
                          Json{{"buffers", {"YQ=="}},
                               {"names", {"a\"; name=\"b"}},
                               {"fileNames", {nullptr}},
                               {"types", {nullptr}}},
                          "multipart")},
        {"post", postArgs(url,
                          Json{{"buffers", {"YQ=="}},
                               {"names", {"a"}},
                               {"fileNames", {"x\r\nContent-Type: text/html"}},
                               {"types", {"text/plain"}}},
                          "multipart")},
        {"post", postArgs(url,
                          Json{{"buffers", {"YQ=="}},
                               {"names", {"a"}},
                               {"fileNames", {"x.txt"}},
                               {"types", {std::string("text/plain\0", 11)}}},
                          "multipart")},
        {"post", postArgs(url, Json{{"a", Json::binary(Bytes{1})}}, "json")},
        {"uploadFiles",
         Json{url, Json::object(), "not an array", Json::array(), 0, 10, true, "text", "u"}},
        {"downloadFile", Json{url, Json::object(), 7, 0, 10, true, "d"}},
    };
    // The commands run one after another against the same plug-in, so a rejected one must not
    // disturb the next.
    for (const auto& c : cases) {
        const auto reply = call(c.action, c.arguments);
        ASSERT_EQ(reply.status(), S::Error) << c.arguments.dump();
        EXPECT_EQ(reply.message()["status"], -1) << c.arguments.dump();
        EXPECT_TRUE(reply.message()["error"].is_string()) << c.arguments.dump();
    }
    // The arguments must be checked before anything is sent. A rejected command may not leave the
    // activity count raised either, since no request would ever finish to lower it.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(platform::NetworkActivityIndicator::count(), 0);
}

TEST_F(VelloraHttpPluginTest, TheActivityIndicatorShowsWhileRequestsRun) {
    start();
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    // The run loop does not turn between these two calls and the checks below, so the count must
    // rise within the command itself. The 300 ms delay keeps both requests open meanwhile.
    const auto first = send("get", getArgs(server.url("/"), Json::object(), "text", true, 10, 1));
    const auto second = send("get", getArgs(server.url("/"), Json::object(), "text", true, 10, 2));
    EXPECT_TRUE(platform::Application::shared().isNetworkActivityIndicatorVisible());
    EXPECT_EQ(platform::NetworkActivityIndicator::count(), 2);
    await(first);
    await(second);
    // The indicator follows the count, not the latest request: it may go out after the second of
    // the two has finished.
    EXPECT_EQ(platform::NetworkActivityIndicator::count(), 0);
    EXPECT_FALSE(platform::Application::shared().isNetworkActivityIndicatorVisible());
}

TEST_F(VelloraHttpPluginTest, DisposeAnswersEveryRequestInFlight) {
    start();
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        // Far longer than the test needs, so the answers below must come from dispose() and not
        // from the server.
        reply.delay = std::chrono::seconds(5);
        return reply;
    });
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(send("get", getArgs(server.url("/"), Json::object(), "text", true, 10, i)));
    }
    plugin->dispose();
    // The plug-in is let go before the replies are awaited, so they may not depend on this test
    // keeping it alive. The empty pointer also tells TearDown() that there is nothing left to
    // dispose of.
    plugin.reset();
    for (const auto& id : ids) {
        const auto reply = await(id);
        EXPECT_EQ(reply.status(), S::Error);
        EXPECT_EQ(reply.message()["status"], -8);
    }
    EXPECT_EQ(platform::NetworkActivityIndicator::count(), 0);
}

TEST_F(VelloraHttpPluginTest, UploadsFilesFromTheSandboxAsMultipart) {
    start();
    LoopbackHttpServer server(echo);
    const auto documents = platform::Sandbox::current().documents();
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // file is complete before the upload reads it.
    std::ofstream(documents / "note.txt") << "note body";
    std::ofstream(documents / "data.unknownext") << "xyz";
    // Files may be named by a vlrfile or by a file URL. The content type follows the extension:
    // txt gives text/plain, and an unknown one gives application/octet-stream.
    const Json files = {
        "vlrfile://localhost/documents/note.txt",
        platform::URL::fileURLWithPath(documents / "data.unknownext").absoluteString()};
    auto reply = call("uploadFiles", Json{server.url("/up"), Json::object(), files,
                                          Json{"first", "second"}, 0, 10, true, "text", "u"});
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    const auto body = server.requests().back().body;
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"first\"; filename=\"note.txt\"\r\n"
                        "Content-Type: text/plain\r\n\r\nnote body\r\n"),
              std::string::npos)
        << body;
    EXPECT_NE(
        body.find(
            "filename=\"data.unknownext\"\r\nContent-Type: application/octet-stream\r\n\r\nxyz"),
        std::string::npos);

    // A missing file, a plain path and a file outside the sandbox are each reported once;
    // the request still goes with what could be added.
    // A file name with a quote or line break (Linux allows both) is not written into a part.
    std::ofstream(documents / "a\"b.txt") << "q";
    std::ofstream(documents / "c\nd.txt") << "n";
    // The plain path points at a file that exists inside the sandbox and is still refused, because
    // an upload expects a URL. Downloads do accept such a path.
    for (const std::string& bad :
         {std::string("vlrfile://localhost/documents/missing.txt"),
          (documents / "note.txt").string(), std::string("file:///etc/hostname"),
          platform::URL::fileURLWithPath(documents / "a\"b.txt").absoluteString(),
          platform::URL::fileURLWithPath(documents / "c\nd.txt").absoluteString()}) {
        // Taken before the command, because the error is answered without waiting for the request,
        // which may reach the server only later. The run loop therefore turns until the number has
        // grown.
        const auto before = server.requests().size();
        reply = call("uploadFiles", Json{server.url("/up"), Json::object(), Json{bad}, Json{"f"}, 0,
                                         10, true, "text", "u2"});
        ASSERT_EQ(reply.status(), S::Error) << bad;
        // The 500 is the plug-in's own status, as echo() answers 200. That later response must not
        // become a second reply; await() would count it if it arrived in time.
        EXPECT_EQ(reply.message(),
                  (Json{{"status", 500}, {"error", "Could not add file to post body."}}));
        platform::RunLoop::runUntil([&] { return server.requests().size() > before; });
        EXPECT_EQ(server.requests().size(), before + 1) << bad;
        EXPECT_EQ(server.requests().back().body, "") << "no part could be added";
    }
    // The last request may still be open although its command has been answered. The extra 100 ms
    // let it finish, so that the count can return to 0.
    platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(platform::NetworkActivityIndicator::count(), 0);
}

TEST_F(VelloraHttpPluginTest, DownloadsIntoTheSandboxOnly) {
    const auto tmp = platform::Sandbox::current().tmp();
    fs::create_directories(tmp);
    // Both files must be there before start(), which clears out downloads that were never
    // finished. It goes by the shape of the name: the first is removed, while the second shares
    // the prefix but has a different ending and stays.
    std::ofstream(tmp / "download-k1ll3d") << "left by a killed process";
    std::ofstream(tmp / "download-mine.txt") << "the application's own";
    start();
    EXPECT_FALSE(fs::exists(tmp / "download-k1ll3d"));
    // The result of remove() proves that the file was still there. Taking it away also leaves the
    // folder empty for the last check of this test.
    EXPECT_TRUE(fs::remove(tmp / "download-mine.txt")) << "only names it makes itself";
    LoopbackHttpServer server([](const ServedRequest& request) {
        if (request.target == "/missing") {
            return ServedReply{404, "Not Found", {}, "no"};
        }
        return ServedReply{200, "OK", {{"Content-Type", "application/octet-stream"}}, "payload"};
    });
    const auto documents = platform::Sandbox::current().documents();
    // The folders sub and dir do not exist yet and are created for the file. The reply describes
    // the written file under "file" and does not repeat its contents as "data".
    auto reply =
        call("downloadFile", Json{server.url("/f"), Json::object(),
                                  "vlrfile://localhost/documents/sub/dir/f.bin", 0, 10, true, "d"});
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(test::ScratchFolder::read(documents / "sub/dir/f.bin"), "payload");
    EXPECT_EQ(reply.message()["status"], 200);
    EXPECT_FALSE(reply.message().contains("data"));
    EXPECT_EQ(reply.message()["file"]["name"], "f.bin");
    EXPECT_EQ(reply.message()["file"]["isFile"], true);

    // The doubled slash is collapsed, so a//b.bin is written to a/b.bin.
    reply =
        call("downloadFile", Json{server.url("/f"), Json::object(),
                                  "file://" + (documents / "a//b.bin").string(), 0, 10, true, "d"});
    ASSERT_EQ(reply.status(), S::OK);
    EXPECT_EQ(test::ScratchFolder::read(documents / "a/b.bin"), "payload");

    // A plain path inside the sandbox is accepted as a target. On a 404 the response body is not
    // written there, and the error is the fixed text without the server's "no".
    reply = call("downloadFile", Json{server.url("/missing"), Json::object(),
                                      (documents / "m.bin").string(), 0, 10, true, "d"});
    ASSERT_EQ(reply.status(), S::Error);
    EXPECT_EQ(reply.message()["status"], 404);
    EXPECT_EQ(reply.message()["error"], "There was an error downloading the file");
    EXPECT_FALSE(fs::exists(documents / "m.bin"));

    // The four targets below are an absolute path outside, a path climbing out with "..", a
    // relative path and one in the read-only bundle. They must be refused before a request goes
    // out, so this number may not change.
    const auto requestsBefore = server.requests().size();
    for (const std::string& outside :
         {std::string("/tmp/vellora-outside.bin"), (documents / "../../../escape.bin").string(),
          std::string("relative/path.bin"), std::string("vlrfile://localhost/bundle/x.bin")}) {
        reply =
            call("downloadFile", Json{server.url("/f"), Json::object(), outside, 0, 10, true, "d"});
        ASSERT_EQ(reply.status(), S::Error) << outside;
        EXPECT_EQ(
            reply.message(),
            (Json{{"status", 500}, {"error", "Could not write the data to the given filePath."}}));
    }
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_FALSE(fs::exists("/tmp/vellora-outside.bin"));
    // Holds after two successes, a 404 and four refusals: a temporary file is moved away or
    // removed, whatever the outcome.
    EXPECT_TRUE(fs::is_empty(platform::Sandbox::current().tmp())) << "no partial file is left";
}

// ---- TLS ----

class VelloraHttpPluginTlsTest : public VelloraHttpPluginTest {
  protected:
    // Made on first use and shared by the tests of the process. The pinned certificates, the
    // trusted CA and those the servers present must come from one set, or their chains would not
    // match.
    static test::TestCertificates& certs() {
        static test::TestCertificates made;
        return made;
    }
    // The plug-in looks for pinned certificates in this bundle folder, so they have to be written
    // before a trust mode is set.
    void writeCertificate(const std::string& name, const Bytes& der) {
        writeFile("www/certificates/" + name, std::string(der.begin(), der.end()));
    }
    // The test CA as the system's only trusted root.
    std::string trustTestCA() {
        // Kept beside the bundle and not in it. Callers put the returned path into SSL_CERT_FILE,
        // where OpenSSL looks for its trusted roots.
        const auto file = bundle().parent_path() / "trusted-ca.pem";
        certs().ca.writePEM(file);
        return file.string();
    }
    int statusOf(const LoopbackHttpServer& server) {
        // Gives 200 when the connection was trusted, a negative status when it failed, and 0 if
        // the reply holds no status.
        const auto reply = call("get", getArgs(server.url("/")));
        return reply.message().value("status", 0);
    }
};

TEST_F(VelloraHttpPluginTlsTest, TrustModesDecideAsTheyAreSet) {
    writeCertificate("ca.cer", certs().ca.der());
    // Not a certificate. It must be skipped with a log line and without spoiling the valid one
    // beside it, which is why one pinned certificate is expected at the end.
    writeCertificate("damaged.cer", Bytes{0x30, 0x03, 1, 2});
    test::LogCapture log;
    start();
    ScopedEnvironment trusted("SSL_CERT_FILE", trustTestCA());
    // Points OpenSSL's directory lookup away from the machine's own store, so the test CA is the
    // one root in play.
    ScopedEnvironment noDir("SSL_CERT_DIR", bundle().string());
    const auto handler = [](const ServedRequest&) { return ServedReply{200, "OK", {}, "ok"}; };
    LoopbackHttpServer selfSigned(handler, LoopbackHttpServer::Tls{certs().selfSigned, {}, {}});
    LoopbackHttpServer issued(handler, LoopbackHttpServer::Tls{certs().server, {}, {}});
    struct Case {
        std::string mode;
        int selfSignedStatus;
        int issuedStatus;
    };
    // The order of the rows matters. An unknown mode is answered with OK and changes nothing, so
    // it still accepts the self-signed certificate because nocheck was set just before; after any
    // other row it would be refused. Pinned accepts the issued certificate since its CA is both
    // trusted and in the certificate folder.
    for (const auto& c : std::vector<Case>{{"default", -2, 200},
                                           {"nocheck", 200, 200},
                                           {"unknown-mode", 200, 200},  // nocheck stays
                                           {"pinned", -2, 200},
                                           {"legacy", -2, 200}}) {
        log.clear();
        const auto set = call("setServerTrustMode", Json{c.mode});
        EXPECT_EQ(set.status(), S::OK);
        EXPECT_TRUE(set.message().is_null());
        // Switching the checks off must leave a trace in the log. The unknown mode must not, even
        // though nocheck remains in force.
        EXPECT_EQ(log.mentions("\"nocheck\""), c.mode == "nocheck") << log.text();
        // The log was cleared after start(), so this line shows that the certificate folder was
        // read while the mode was being set.
        if (c.mode == "default") {
            EXPECT_TRUE(log.contains("Skipped damaged.cer: not a DER certificate")) << log.text();
        }
        EXPECT_EQ(statusOf(selfSigned), c.selfSignedStatus) << c.mode;
        EXPECT_EQ(statusOf(issued), c.issuedStatus) << c.mode;
    }
    EXPECT_EQ(plugin->securityPolicy()->pinnedCertificates().size(), 1U);
}

TEST_F(VelloraHttpPluginTlsTest, PinningNeedsSystemTrustAndAPinnedCertificateInTheChain) {
    struct Case {
        std::string name;
        std::vector<Bytes> pinned;
        bool systemTrustsCA;
        int status;
    };
    // Both conditions must hold. The pin may be the CA or the server's own certificate, but a
    // foreign pin or none at all fails although the system trusts the chain, and a matching pin
    // does not make up for a CA the system does not trust.
    const std::vector<Case> cases = {
        {"ca pinned, trusted", {certs().ca.der()}, true, 200},
        {"leaf pinned, trusted", {certs().server.der()}, true, 200},
        {"other ca pinned", {certs().otherCA.der()}, true, -2},
        {"nothing pinned", {}, true, -2},
        {"ca pinned, not trusted by the system", {certs().ca.der()}, false, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a new fixture state, so that certificates written for an earlier
        // case are not still pinned. GoogleTest has already called SetUp() once, hence TearDown()
        // comes first.
        TearDown();
        SetUp();
        for (std::size_t i = 0; i < c.pinned.size(); ++i) {
            writeCertificate("pin" + std::to_string(i) + ".cer", c.pinned[i]);
        }
        start();
        // A path that does not exist leaves OpenSSL without any trusted root, which stands for a
        // system that does not know the CA.
        ScopedEnvironment trusted("SSL_CERT_FILE",
                                  c.systemTrustsCA ? trustTestCA() : "/nonexistent");
        ScopedEnvironment noDir("SSL_CERT_DIR", bundle().string());
        LoopbackHttpServer server([](const ServedRequest&) { return ServedReply{}; },
                                  LoopbackHttpServer::Tls{certs().server, {}, {}});
        call("setServerTrustMode", Json{"pinned"});
        EXPECT_EQ(statusOf(server), c.status);
    }
}

TEST_F(VelloraHttpPluginTlsTest, PinnedModeNeverSpeaksPlainHttp) {
    writeCertificate("server.cer", certs().server.der());
    start();
    LoopbackHttpServer plain([](const ServedRequest&) { return ServedReply{200, "OK", {}, "x"}; });
    call("setServerTrustMode", Json{"pinned"});
    for (const char* action : {"get", "downloadFile", "uploadFiles"}) {
        const std::string url = plain.url("/");
        // The arguments are valid for each action, even the upload's empty lists, so a failure can
        // come from nothing but the trust mode.
        const Json args =
            std::string(action) == "get" ? getArgs(url)
            : std::string(action) == "downloadFile"
                ? Json{url,
                       Json::object(),
                       (platform::Sandbox::current().documents() / "p").string(),
                       0,
                       5,
                       true,
                       "d"}
                : Json{url, Json::object(), Json::array(), Json::array(), 0, 5, true, "text", "u"};
        const auto reply = call(action, args);
        ASSERT_EQ(reply.status(), S::Error) << action;
        EXPECT_EQ(reply.message()["status"], -2) << action;
    }
    // The refusal comes before a connection is opened: not even the request line may leave
    // unencrypted.
    EXPECT_EQ(plain.connections(), 0);
    // The same server answers once the mode is back to default, which rules out that the failures
    // above came from the server.
    call("setServerTrustMode", Json{"default"});
    EXPECT_EQ(call("get", getArgs(plain.url("/"))).status(), S::OK);
}

TEST_F(VelloraHttpPluginTlsTest, ClientCertificatesFromABuffer) {
    start();
    LoopbackHttpServer server(
        [](const ServedRequest& request) {
            return ServedReply{200, "OK", {}, request.clientCertificateName.value_or("")};
        },
        LoopbackHttpServer::Tls{certs().server, {}, certs().ca});
    // This test does not set up the test CA as trusted, so the server's certificate would be
    // refused before its demand for a client certificate came into play.
    call("setServerTrustMode", Json{"nocheck"});
    const Json pkcs12 = Json::binary(certs().client.pkcs12("secret", &certs().ca));
    test::LogCapture log;

    // Depending on the TLS version the refusal ends the handshake or the first read.
    EXPECT_LT(statusOf(server), 0) << "the server requires a certificate";
    // The arguments are the mode, an unused null, the PKCS#12 bytes and their password.
    auto reply = call("setClientAuthMode", Json{"buffer", nullptr, pkcs12, "secret"});
    EXPECT_EQ(reply.status(), S::OK);
    reply = call("get", getArgs(server.url("/")));
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(reply.message()["data"], "Test Client");

    // A failed change must leave the credential in use untouched. Each failure below is followed
    // by a comparison with this one, apart from the one with data that is not binary.
    const auto kept = plugin->x509Credential();
    reply = call("setClientAuthMode", Json{"buffer", nullptr, pkcs12, "wrong"});
    EXPECT_EQ(reply.status(), S::Error);
    EXPECT_TRUE(reply.message().is_null());
    EXPECT_EQ(plugin->x509Credential(), kept);
    EXPECT_EQ(call("setClientAuthMode", Json{"buffer", nullptr, "not bytes", "secret"}).status(),
              S::Error);

    reply = call("setClientAuthMode", Json{"systemstore"});
    EXPECT_EQ(reply.status(), S::Error);
    EXPECT_EQ(reply.message(), "mode 'systemstore' is not supported");
    EXPECT_EQ(plugin->x509Credential(), kept);
    // A number and a null are answered with the same message as an unknown name. Without an
    // answer, script would wait for its callback for ever.
    for (const Json& mode : {Json("bogus"), Json(7), Json()}) {
        reply = call("setClientAuthMode", Json{mode});
        EXPECT_EQ(reply.status(), S::Error) << "an unknown mode is answered: " << mode;
        EXPECT_TRUE(
            reply.message().get<std::string>().starts_with("unknown client authentication mode"));
        EXPECT_EQ(plugin->x509Credential(), kept);
    }

    // The password, the body, the token and the cookie were all given the word "secret", so one
    // search of the log covers the four of them.
    reply = call("post",
                 Json{server.url("/"), Json{{"text", "body-secret"}}, "utf8",
                      Json{{"Authorization", "Bearer token-secret"}, {"Cookie", "c=cookie-secret"}},
                      0, 10, true, "text", "p"});
    EXPECT_EQ(reply.status(), S::OK);
    EXPECT_FALSE(log.mentions("secret")) << "no password, body or credential header is logged:\n"
                                         << log.text();

    EXPECT_EQ(call("setClientAuthMode", Json{"none"}).status(), S::OK);
    EXPECT_EQ(plugin->x509Credential(), nullptr);
    // Dropping the credential must also end the use of connections made with it, or this request
    // could still pass over an old one.
    EXPECT_LT(statusOf(server), 0);
}

// Against Debian's nginx: HTTP/2 over TLS, gzip, keep-alive and client certificates.
TEST_F(VelloraHttpPluginTlsTest, AgainstNginxConnectionsAreKeptUntilTheTrustChanges) {
    if (!test::NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs nginx-light)";
    }
    // Declared before the server, so that it is destroyed after it and the key files exist for as
    // long as nginx runs.
    test::ScratchFolder keys;
    certs().server.writePEM(keys / "server.pem");
    certs().server.writeKeyPEM(keys / "server.key");
    certs().ca.writePEM(keys / "ca.pem");
    const std::string k = keys.path().string();
    // With "optional" the handshake succeeds without a client certificate, so /whoami can show an
    // empty name and /upload can answer 403 by itself. That allows the same server to be used
    // before and after the certificate is set.
    test::NginxServer nginx(
        "server {\n"
        "  listen 127.0.0.1:@PORT@ ssl http2;\n"
        "  ssl_certificate " +
        k +
        "/server.pem;\n"
        "  ssl_certificate_key " +
        k +
        "/server.key;\n"
        "  ssl_client_certificate " +
        k +
        "/ca.pem;\n"
        "  ssl_verify_client optional;\n"
        "  root @DIR@/www;\n"
        "  gzip on; gzip_types text/plain; gzip_min_length 1;\n"
        "  location /whoami { return 200 \"[$ssl_client_s_dn]\"; }\n"
        // Answered before the body is read, then the stream is reset: the response stands,
        // its length showing it whole.
        "  location /upload {\n"
        "    gzip off;\n"
        "    if ($ssl_client_verify != SUCCESS) { return 403; }\n"
        "    return 200 \"uploaded by $ssl_client_s_dn\";\n"
        "  }\n"
        "}\n");
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "line " + std::to_string(i) + " of a text nginx compresses\n";
    }
    std::ofstream(nginx.www() / "text.txt") << text;
    ScopedEnvironment trusted("SSL_CERT_FILE", trustTestCA());
    ScopedEnvironment noDir("SSL_CERT_DIR", bundle().string());
    start();

    for (int i = 0; i < 50; ++i) {
        const auto reply =
            call("get", getArgs(nginx.url("/text.txt"), Json{{"Accept-Encoding", "gzip"}}));
        ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
        // The reply keeps the header as the server sent it, although the data next to it is
        // already unpacked. Script must not unpack it again.
        EXPECT_EQ(reply.message()["headers"]["content-encoding"], "gzip");
        ASSERT_EQ(reply.message()["data"], text) << "handed over decoded";
    }
    auto log = nginx.accessLog();
    ASSERT_EQ(log.size(), 50U);
    EXPECT_NE(log.front().find("HTTP/2.0"), std::string::npos) << log.front();
    EXPECT_EQ(nginx.connectionsUsed(), 1U) << "50 requests, one TLS handshake";

    // Requests in flight together share the connection as HTTP/2 streams.
    EXPECT_EQ(call("setServerTrustMode", Json{"default"}).status(), S::OK);
    std::vector<std::string> together;
    for (int i = 0; i < 10; ++i) {
        // Sent without waiting, so that the ten overlap. Each has a request id of its own, m0 to
        // m9.
        together.push_back(send("get", getArgs(nginx.url("/text.txt"), Json::object(), "text", true,
                                               10, "m" + std::to_string(i))));
    }
    for (const auto& id : together) {
        EXPECT_EQ(await(id).status(), S::OK);
    }
    EXPECT_EQ(nginx.connectionsUsed(), 2U) << "ten streams on one new connection";

    // A new trust mode, or a new client certificate, never reuses a connection judged
    // under the old one.
    EXPECT_EQ(call("setServerTrustMode", Json{"legacy"}).status(), S::OK);
    auto reply = call("get", getArgs(nginx.url("/whoami")));
    EXPECT_EQ(reply.message()["data"], "[]");
    EXPECT_EQ(nginx.connectionsUsed(), 3U);
    // The lists are empty because the refusal depends on the missing certificate and not on what
    // is uploaded.
    reply = call("uploadFiles", Json{nginx.url("/upload"), Json::object(), Json::array(),
                                     Json::array(), 0, 10, true, "text", "u"});
    EXPECT_EQ(reply.message()["status"], 403) << "no certificate yet";

    const Json legacy = Json::binary(certs().client.legacyPKCS12("old", &certs().ca));
    // An older form of PKCS#12 file must load as well. The new credential also retires the
    // connections made without one.
    ASSERT_EQ(call("setClientAuthMode", Json{"buffer", nullptr, legacy, "old"}).status(), S::OK);
    reply = call("get", getArgs(nginx.url("/whoami")));
    EXPECT_EQ(reply.message()["data"], "[CN=Test Client]");
    // The third connection served /whoami, the upload opened the fourth, and the new certificate
    // forces this fifth.
    EXPECT_EQ(nginx.connectionsUsed(), 5U) << "the upload had one of its own";
    std::ofstream(platform::Sandbox::current().documents() / "up.txt") << "up";
    reply = call("uploadFiles", Json{nginx.url("/upload"), Json::object(),
                                     Json{"vlrfile://localhost/documents/up.txt"}, Json{"f"}, 0, 10,
                                     true, "text", "u"});
    // The server answers without reading the upload, so an early end of sending must not turn a
    // complete response into an error.
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(reply.message()["data"], "uploaded by CN=Test Client");
}

}  // namespace
}  // namespace vellora
