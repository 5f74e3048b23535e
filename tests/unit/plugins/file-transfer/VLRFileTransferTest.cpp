/*
 * Runs the file transfer plug-in against a loopback HTTP server and compares four things: the
 * final reply, the progress events, the request the server recorded and the files left in the
 * sandbox. `send` issues a command under a new callback id and returns at once; `await` then turns
 * the run loop until the delegate has counted a final result for that id. The delegate is also
 * where the plug-in can look up the file and HTTP plug-ins and the settings, so tests change
 * behaviour through its fields. Failures are told apart by the numeric `code` in the reply.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "TestCertificates.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file-transfer/VLRFileTransfer.h"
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

// Body lines put "--" before it and the closing one adds "--" after it, while the Content-Type
// header carries it bare. Being constant, it lets a whole multipart body be compared byte for
// byte.
const std::string kBoundary = "+++++org.tulvek.vellora.formBoundary";

// Keeps every result per callback id, progress included, and offers the file plug-in
// as the "File" service.
class Delegate : public test::RecordingCommandDelegate {
  public:
    // `http` stays null unless a test creates that plug-in, so most transfers here run without a
    // client certificate source.
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view name) override {
        if (name == "Http") {
            return http;
        }
        return name == "File" ? file : nullptr;
    }
    Json settings() override { return preferences; }
    // A result that does not keep its callback is a final one. Two progress events and an answer
    // thus leave three entries in `results` and a count of 1 in `finals`. The base call must stay,
    // because it fills `replies`, from which `await` takes its return value.
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        auto& list = results[std::string(callbackId)];
        list.push_back(result);
        if (!result.keepCallback()) {
            ++finals[std::string(callbackId)];
        }
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    // Picks out the results that keep the callback, in arrival order. An unknown id yields an
    // empty list, as the map lookup creates one.
    std::vector<Json> progress(const std::string& id) {
        std::vector<Json> list;
        for (const auto& result : results[id]) {
            if (result.keepCallback()) {
                list.push_back(result.message());
            }
        }
        return list;
    }
    std::shared_ptr<VLRFile> file;
    std::shared_ptr<VelloraHttpPlugin> http;
    Json preferences = Json::object();
    std::map<std::string, std::vector<VLRPluginResult>> results;
    std::map<std::string, int> finals;
};

// A file that can't be opened reads as an empty string, so comparing with "old" also proves that
// the file still exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class VLRFileTransferTest : public test::ShellFixture {
  protected:
    // The file plug-in is made ready first, since the delegate offers it to the transfer plug-in
    // under the name "File".
    void SetUp() override {
        ShellFixture::SetUp();
        controller = loadController();
        delegate->file = std::make_shared<VLRFile>();
        delegate->file->setViewController(controller);
        delegate->file->setCommandDelegate(delegate);
        delegate->file->pluginInitialize();
        plugin = std::make_shared<VLRFileTransfer>();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }
    // Disposes of running transfers and then turns the loop for 20 ms, so that work they queued
    // runs while the plug-in and the controller still exist. The null check serves tests that have
    // already released the plug-in. A condition that returns false makes `runUntil` use its full
    // time.
    void TearDown() override {
        if (plugin) {
            plugin->dispose();
            platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
        plugin.reset();
        ShellFixture::TearDown();
    }

    static fs::path documents() { return platform::Sandbox::current().documents(); }

    // The counter makes ids such as FileTransfer1 and FileTransfer2, which keeps the results of
    // concurrent transfers apart. This callback id is not the transfer id that `abort` takes.
    std::string send(const std::string& action, Json arguments) {
        const std::string id = "FileTransfer" + std::to_string(++calls);
        EXPECT_TRUE(plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), id, "FileTransfer", action)));
        return id;
    }

    // Waits for the final result of that id, then a little longer, and checks it came once.
    VLRPluginResult await(const std::string& id) {
        // If 20 seconds pass without a final result, the count below is 0 and fails the check, and
        // the caller gets a default result instead of a hang.
        platform::RunLoop::runUntil([&] { return delegate->finals[id] > 0; },
                                    std::chrono::seconds(20));
        // The extra 30 ms give a wrongly repeated answer time to arrive, so that the count of 1
        // means something.
        platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(delegate->finals[id], 1) << "one final result";
        const auto it = delegate->replies.find(id);
        return it == delegate->replies.end() ? VLRPluginResult() : it->second;
    }

    VLRPluginResult call(const std::string& action, Json arguments) {
        return await(send(action, std::move(arguments)));
    }

    // upload's eleven arguments with the defaults given as nulls.
    static Json uploadArgs(const std::string& source, const std::string& server,
                           Json params = nullptr, Json headers = nullptr, Json chunked = nullptr,
                           Json id = "t1") {
        // By position: 0 source, 1 server, 2 to 4 the file's key, name and type, 5 form fields, 6
        // trust all hosts, 7 chunked, 8 headers, 9 transfer id, 10 HTTP method. Tests that
        // overwrite a single entry rely on this order.
        return Json{source,  server,  nullptr, nullptr,       nullptr, std::move(params),
                    nullptr, chunked, headers, std::move(id), nullptr};
    }
    static Json downloadArgs(const std::string& server, const std::string& target, Json id = "d1",
                             Json trustAll = nullptr, Json headers = nullptr) {
        // The order differs from an upload's: the trust flag is at 2, the transfer id at 3 and the
        // headers at 4.
        return Json{server, target, std::move(trustAll), std::move(id), std::move(headers)};
    }

    // Files named like partial downloads left anywhere in the sandbox.
    static std::vector<std::string> partialFiles() {
        // The walk starts at the sandbox home and so includes its temporary directory. A file of
        // the application's own whose name starts with "transfer-" would be counted too.
        std::vector<std::string> found;
        for (const auto& entry :
             fs::recursive_directory_iterator(platform::Sandbox::current().home())) {
            const auto name = entry.path().filename().string();
            if (name.find(".part-") != std::string::npos || name.starts_with("transfer-")) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<VLRFileTransfer> plugin;
    int calls = 0;
};

ServedReply ok(const ServedRequest&) {
    return ServedReply{200, "OK", {{"Content-Type", "text/plain"}}, "stored"};
}

TEST_F(VLRFileTransferTest, MultipartBodyIsSentByteForByteChunkedOrNot) {
    writeBytes(documents() / "photo.jpg", "abc");
    LoopbackHttpServer server(ok);
    // The form fields come first and the file last. Its key "file", name "image.jpg" and type
    // "image/jpeg" are the defaults for null arguments; the source's real name, photo.jpg, does
    // not appear.
    const std::string expected =
        "--" + kBoundary +
        "\r\n"
        "Content-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n"
        "--" +
        kBoundary +
        "\r\n"
        "Content-Disposition: form-data; name=\"n\"\r\n\r\n5\r\n"
        "--" +
        kBoundary +
        "\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n"
        "Content-Length: 3\r\n\r\n"
        "abc\r\n--" +
        kBoundary + "--\r\n";
    // The three values of the chunked argument must give the same request.
    for (const Json& chunked : {Json(true), Json(false), Json(nullptr)}) {
        SCOPED_TRACE(chunked.dump());
        // The number 5 is sent as the text "5", the null field gets no part at all, and "__cookie"
        // becomes the Cookie header instead of a part.
        const Json params = {{"a", "x"}, {"n", 5}, {"skip", nullptr}, {"__cookie", "k=v"}};
        const auto reply = call("upload", uploadArgs("vlrfile://localhost/persistent/photo.jpg",
                                                     server.url("/up"), params, nullptr, chunked));
        ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
        const ServedRequest request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, expected);
        EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
        EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
        EXPECT_EQ(request.header("Cookie"), "k=v");
        // Even with chunked set to true the body goes out with a known length, so this header must
        // be absent.
        EXPECT_EQ(request.header("Transfer-Encoding"), std::nullopt);
        EXPECT_EQ(reply.message()["response"], "stored");
        EXPECT_EQ(reply.message()["responseCode"], 200);
        // For a multipart upload the count covers the whole body with its separators and part
        // headers, not just the 3 bytes of the file.
        EXPECT_EQ(reply.message()["bytesSent"], expected.size());
        EXPECT_EQ(reply.message()["headers"]["Content-Type"], "text/plain");
    }
}

TEST_F(VLRFileTransferTest, RawUploadSendsTheFileAloneWithTheGivenHeaders) {
    writeBytes(documents() / "raw.bin", "abc");
    LoopbackHttpServer server(ok);
    // A Content-Type among the headers switches the upload from multipart to the bare file. The
    // given length of 999 gives way to the real 3. A list is joined with ", " and loses its object
    // entry, so ["a", 2, {}] becomes "a, 2". A null header is sent as the text "null", unlike a
    // null form field, which is skipped.
    const Json headers = {{"Content-Type", "text/plain"},
                          {"Content-Length", "999"},
                          {"X-Number", 5},
                          {"X-List", Json::array({"a", 2, Json::object()})},
                          {"X-Null", nullptr}};
    Json args =
        uploadArgs((documents() / "raw.bin").string(), server.url("/raw"), nullptr, headers);
    // Position 10 is the method; null there gives the POST seen in the multipart test.
    args[10] = "PUT";
    const auto reply = call("upload", args);
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    const ServedRequest request = server.requests().back();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, "abc");
    EXPECT_EQ(request.header("Content-Type"), "text/plain");
    EXPECT_EQ(request.header("Content-Length"), "3");
    EXPECT_EQ(request.header("X-Number"), "5");
    EXPECT_EQ(request.header("X-List"), "a, 2");
    EXPECT_EQ(request.header("X-Null"), "null");
}

TEST_F(VLRFileTransferTest, UploadSourcesAndTheirFailures) {
    LoopbackHttpServer server(ok);
    const Json raw = {{"Content-Type", "application/octet-stream"}};
    struct Case {
        std::string source;
        std::string server;
        Json headers;
        S status;
        int code;  // 0: uploaded
        std::string body;
    };
    const std::string url = server.url("/");
    // A line break inside base64 is ignored, so "YW\r\nJj" decodes like "YWJj" to "abc". With the
    // comma but no data an empty body is uploaded, while a data URL lacking the comma fails with
    // code 2, like an unusable server address. A source that is absent or may not be read gives 1,
    // and a header value with a line break gives 3.
    for (const auto& c : std::vector<Case>{
             {"data:text/plain;base64,YW\r\nJj", url, raw, S::OK, 0, "abc"},
             {"data:text/plain;base64,", url, raw, S::OK, 0, ""},
             {"data:text/plain;base64", url, raw, S::Error, 2, ""},
             {(documents() / "missing.bin").string(), url, raw, S::Error, 1, ""},
             {"vlrfile://localhost/persistent/missing.bin", url, raw, S::Error, 1, ""},
             {"/etc/hostname", url, raw, S::Error, 1, ""},
             {"not a path", url, raw, S::Error, 1, ""},
             {"data:;base64,YWJj", "not a url", raw, S::Error, 2, ""},
             {"data:;base64,YWJj", url, Json{{"X-Bad", "a\r\nX-Injected: 1"}}, S::Error, 3, ""},
             {"data:;base64,YWJj", url, Json{{"Content-Type", "a\nb"}}, S::Error, 3, ""},
         }) {
        SCOPED_TRACE(c.source + " " + c.headers.dump());
        // The rows share one server whose request list keeps growing, so a refusal is shown by an
        // unchanged count.
        const std::size_t before = server.requests().size();
        const auto reply = call("upload", uploadArgs(c.source, c.server, nullptr, c.headers));
        EXPECT_EQ(reply.status(), c.status);
        if (c.code == 0) {
            ASSERT_EQ(server.requests().size(), before + 1);
            EXPECT_EQ(server.requests().back().body, c.body);
        } else {
            EXPECT_EQ(reply.message()["code"], c.code);
            EXPECT_EQ(reply.message()["source"], c.source);
            EXPECT_EQ(server.requests().size(), before) << "nothing reached the server";
        }
    }
    // Failed starts must not stay registered either, or their ids would count as running
    // transfers.
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
}

// A line break in a form field's name would forge a part of the body, one in the
// cookie a request header: both are refused before anything is sent.
TEST_F(VLRFileTransferTest, FormFieldNamesAndTheCookieNeverCarryLineBreaks) {
    LoopbackHttpServer server(ok);
    // The second field name holds a quote, which would end the quoted name in the part header
    // early and let the rest pass as a further parameter.
    for (const Json& params :
         {Json{{"a\r\nContent-Type: text/html", "v"}}, Json{{"a\"; filename=\"x.sh", "v"}},
          Json{{"__cookie", "a=1\r\nX-Injected: 1"}}}) {
        SCOPED_TRACE(params.dump());
        const auto reply = call("upload", uploadArgs("data:;base64,YWJj", server.url("/"), params));
        EXPECT_EQ(reply.status(), S::Error);
        EXPECT_EQ(reply.message()["code"], 3);
    }
    // The file's key, name and type: arguments 2, 3 and 4.
    for (std::size_t position : {2U, 3U, 4U}) {
        // The length 3 is needed for the last string: without it the constructor would stop at the
        // zero byte and the case would test a plain "x".
        for (const std::string& bad :
             {std::string("x\"y"), std::string("x\ny"), std::string("x\0y", 3)}) {
            auto args = uploadArgs("data:;base64,YWJj", server.url("/"));
            args[position] = bad;
            const auto reply = call("upload", args);
            EXPECT_EQ(reply.status(), S::Error) << position << " " << Json(bad).dump();
        }
    }
    // One check after both loops is enough, as the server is used by no accepted request in this
    // test.
    EXPECT_TRUE(server.requests().empty());
}

// The upload gets a null id and the download an object. Both are answered with a JSON error, apart
// from the plain error status that carries a transfer code.
TEST_F(VLRFileTransferTest, AMissingTransferIdStartsNothing) {
    LoopbackHttpServer server(ok);
    const auto upload = call("upload", uploadArgs("data:;base64,YWJj", server.url("/"), nullptr,
                                                  nullptr, nullptr, nullptr));
    EXPECT_EQ(upload.status(), S::JSONError);
    const auto download = call(
        "download", downloadArgs(server.url("/"), (documents() / "x").string(), Json::object()));
    EXPECT_EQ(download.status(), S::JSONError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(VLRFileTransferTest, UploadProgressGrowsToTheTotalAndAFailedStatusCarriesTheBody) {
    // Three MiB, or 3145728 bytes, sent raw so that the progress total equals the file size with
    // no multipart bytes added.
    const std::string content(3 * 1024 * 1024, 'z');
    writeBytes(documents() / "big.bin", content);
    LoopbackHttpServer server([](const ServedRequest& request) {
        if (request.target == "/fail") {
            return ServedReply{500, "Internal Server Error", {}, "broken"};
        }
        return ServedReply{200, "OK", {}, "ok"};
    });
    const Json raw = {{"Content-Type", "application/octet-stream"}};
    const auto id = send("upload", uploadArgs("vlrfile://localhost/persistent/big.bin",
                                              server.url("/ok"), nullptr, raw));
    const auto reply = await(id);
    ASSERT_EQ(reply.status(), S::OK);
    EXPECT_EQ(server.requests().back().body.size(), content.size());
    const auto progress = delegate->progress(id);
    ASSERT_FALSE(progress.empty());
    // Repeated values are allowed but no step back, and the last event must reach the total.
    std::int64_t last = 0;
    for (const auto& event : progress) {
        EXPECT_TRUE(event["lengthComputable"].get<bool>());
        EXPECT_EQ(event["total"], content.size());
        EXPECT_GE(event["loaded"].get<std::int64_t>(), last);
        last = event["loaded"].get<std::int64_t>();
    }
    EXPECT_EQ(last, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(reply.message()["bytesSent"], content.size()) << "body bytes only";

    const auto failed =
        call("upload", uploadArgs("data:;base64,YWJj", server.url("/fail"), nullptr, raw));
    ASSERT_EQ(failed.status(), S::Error);
    // The whole object is compared, so an additional key would fail the test as surely as a wrong
    // value. Status 500 maps to code 3, and the server's text is passed on in `body`.
    EXPECT_EQ(failed.message(), (Json{{"code", 3},
                                      {"source", "data:;base64,YWJj"},
                                      {"target", server.url("/fail")},
                                      {"http_status", 500},
                                      {"body", "broken"}}));
}

TEST_F(VLRFileTransferTest, DownloadOfKnownLengthReportsProgressAndAnswersTheEntry) {
    // 5242887 bytes: the odd 7 keep the length from being a round multiple of a buffer size, so a
    // lost or padded tail would show.
    const std::uint64_t length = 5 * 1024 * 1024 + 7;
    LoopbackHttpServer server([&](const ServedRequest&) {
        ServedReply reply;
        reply.streamedLength = length;
        return reply;
    });
    // Created before the transfer starts, so that the line logged at its end is captured.
    test::LogCapture log;
    // The target has doubled slashes and a directory that does not exist yet. The slashes must
    // collapse to "/sub/got.bin" in the entry, and the directory must be created.
    const auto id = send(
        "download", downloadArgs(server.url("/file"), documents().string() + "//sub//got.bin"));
    const auto reply = await(id);
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(reply.message()["isFile"], true);
    EXPECT_EQ(reply.message()["fullPath"], "/sub/got.bin");
    EXPECT_EQ(reply.message()["filesystemName"], "persistent");
    const auto path = documents() / "sub" / "got.bin";
    ASSERT_EQ(fs::file_size(path), length);
    // The streamed body repeats the alphabet, so 28 characters show one full round of 26 and then
    // "ab".
    EXPECT_EQ(readFile(path).substr(0, 28), "abcdefghijklmnopqrstuvwxyzab");
    const auto progress = delegate->progress(id);
    ASSERT_FALSE(progress.empty());
    std::int64_t last = 0;
    for (const auto& event : progress) {
        EXPECT_TRUE(event["lengthComputable"].get<bool>());
        EXPECT_EQ(event["total"], length);
        EXPECT_GE(event["loaded"].get<std::int64_t>(), last);
        last = event["loaded"].get<std::int64_t>();
    }
    EXPECT_EQ(last, static_cast<std::int64_t>(length));
    EXPECT_TRUE(log.contains("File Transfer Finished with response code 200"));
    EXPECT_TRUE(partialFiles().empty());
    EXPECT_EQ(server.requests().size(), 1u) << "no HEAD for a known length";
}

TEST_F(VLRFileTransferTest, DownloadOfUnknownLengthAsksTheLengthWithHead) {
    const std::uint64_t length = 2 * 1024 * 1024;
    LoopbackHttpServer server([&](const ServedRequest& request) {
        ServedReply reply;
        reply.streamedLength = length;
        // The GET body has no length; only the HEAD answer names it.
        reply.untilClose = request.method == "GET";
        // Slowing the GET keeps the download running while the HEAD is answered; otherwise it
        // could finish before its total is known.
        reply.blockDelay = std::chrono::milliseconds(request.method == "GET" ? 20 : 0);
        return reply;
    });
    const auto id = send("download", downloadArgs(server.url("/stream"),
                                                  "vlrfile://localhost/persistent/stream.bin"));
    const auto reply = await(id);
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(fs::file_size(documents() / "stream.bin"), length);
    // Looks through the requests instead of expecting a position, since the HEAD and the GET may
    // reach the server in either order.
    bool sawHead = false;
    for (const auto& request : server.requests()) {
        if (request.method == "HEAD") {
            sawHead = true;
            // With identity encoding the announced length is that of the plain body, so it can be
            // compared with the bytes loaded.
            EXPECT_EQ(request.header("Accept-Encoding"), "identity");
        }
    }
    EXPECT_TRUE(sawHead);
    const auto progress = delegate->progress(id);
    ASSERT_FALSE(progress.empty());
    for (const auto& event : progress) {
        EXPECT_TRUE(event["lengthComputable"].get<bool>()) << "nothing before the HEAD answer";
        EXPECT_EQ(event["total"], length);
    }
    EXPECT_EQ(progress.back()["loaded"], length);
}

TEST_F(VLRFileTransferTest, StatusesOutside2xxKeepAnExistingTargetAndAnswerTheirCode) {
    LoopbackHttpServer server([](const ServedRequest& request) {
        // The path names the status to serve: "/404" loses its slash and becomes 404. A 304
        // response carries no body by the HTTP standard, hence the empty text.
        const int status = std::stoi(request.target.substr(1));
        return ServedReply{status, "Status", {}, status == 304 ? "" : "body " + request.target};
    });
    const auto target = documents() / "keep.txt";
    writeBytes(target, "old");
    struct Case {
        int status;
        int code;
        std::string body;
    };
    // 404 maps to code 1 and 304 to 5, and the other statuses here to 3. The 302 has no Location
    // header, so there is nothing to follow and it ends as a failure with its body.
    for (const auto& c : std::vector<Case>{
             {404, 1, "body /404"}, {304, 5, ""}, {500, 3, "body /500"}, {302, 3, "body /302"}}) {
        SCOPED_TRACE(c.status);
        const auto url = server.url(fmt::format("/{}", c.status));
        const auto reply = call("download", downloadArgs(url, target.string()));
        ASSERT_EQ(reply.status(), S::Error);
        // The target was given as a plain path but comes back as a file system URL, while the
        // source comes back as given.
        EXPECT_EQ(reply.message(), (Json{{"code", c.code},
                                         {"source", url},
                                         {"target", "vlrfile://localhost/persistent/keep.txt"},
                                         {"http_status", c.status},
                                         {"body", c.body}}));
        EXPECT_EQ(readFile(target), "old");
    }
    EXPECT_TRUE(partialFiles().empty());
}

TEST_F(VLRFileTransferTest, BrokenBodiesLeaveNoPartialFile) {
    // A connection that ends early must not leave half a file under the target's name,
    // and bytes beyond the announced length must not reach the file.
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        reply.body = std::string(100000, 'q');
        if (request.target == "/short") {
            // 100000 bytes are announced but the connection closes after 5000, so the end of the
            // stream alone must not count as success.
            reply.closeAfter = 5000;
        } else {
            reply.excess = "EXTRA BYTES";
        }
        return reply;
    });
    const auto target = documents() / "broken.bin";
    // Old content under the target's name shows whether a failed download touched it, which a
    // missing file could not.
    writeBytes(target, "old");
    const auto shortReply = call("download", downloadArgs(server.url("/short"), target.string()));
    ASSERT_EQ(shortReply.status(), S::Error);
    EXPECT_EQ(shortReply.message()["code"], 3);
    EXPECT_EQ(shortReply.message()["http_status"], 200);
    EXPECT_EQ(shortReply.message()["exception"], "The network connection was lost.");
    EXPECT_EQ(shortReply.message()["body"], "The network connection was lost.")
        << "no body was kept in memory, so the reason is the text";
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(partialFiles().empty());

    const auto longReply = call("download", downloadArgs(server.url("/long"), target.string()));
    ASSERT_EQ(longReply.status(), S::OK) << longReply.message().dump();
    // The surplus is dropped without failing the download, and only now is the old content
    // replaced.
    EXPECT_EQ(readFile(target), std::string(100000, 'q'));
}

TEST_F(VLRFileTransferTest, AbortEndsADownloadWithCodeFourAndKeepsTheOldTarget) {
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        // The size and the delay together keep the download from finishing before the abort
        // arrives.
        reply.streamedLength = 256ull * 1024 * 1024;
        reply.blockDelay = std::chrono::milliseconds(20);
        return reply;
    });
    const auto target = documents() / "aborted.bin";
    writeBytes(target, "old");
    // Aborting an id that no transfer has is harmless and still gets one result on its own
    // callback.
    const auto abortUnknown = send("abort", Json{"nobody"});
    platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->results[abortUnknown].size(), 1u);

    const auto id = send("download", downloadArgs(server.url("/big"), target.string(), "job"));
    // Waiting for a first progress event makes sure that the abort meets a running transfer with a
    // partial file already on disk, which the next checks need.
    platform::RunLoop::runUntil([&] { return !delegate->progress(id).empty(); },
                                std::chrono::seconds(10));
    ASSERT_FALSE(delegate->progress(id).empty());
    ASSERT_EQ(partialFiles().size(), 1u);
    EXPECT_EQ(fs::path(partialFiles()[0]).parent_path(), platform::Sandbox::current().tmp())
        << "the body is written where no listing of the application's files shows it";
    // The abort names the transfer id "job", while the failure arrives on the download's own
    // callback id, which is why `id` is awaited.
    send("abort", Json{"job"});
    const auto reply = await(id);
    ASSERT_EQ(reply.status(), S::Error);
    // An abort carries neither an HTTP status nor a body, although the server had begun to answer.
    EXPECT_EQ(reply.message(), (Json{{"code", 4},
                                     {"source", server.url("/big")},
                                     {"target", "vlrfile://localhost/persistent/aborted.bin"}}));
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(partialFiles().empty());
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
}

TEST_F(VLRFileTransferTest, DisposeAnswersEveryTransferOnce) {
    LoopbackHttpServer server([](const ServedRequest&) {
        ServedReply reply;
        reply.streamedLength = 64ull * 1024 * 1024;
        reply.blockDelay = std::chrono::milliseconds(50);
        return reply;
    });
    const auto first =
        send("download", downloadArgs(server.url("/a"), (documents() / "a").string(), "a"));
    const auto second =
        send("download", downloadArgs(server.url("/b"), (documents() / "b").string(), "b"));
    // Only the first download is known to have progressed; the second may be at an earlier stage
    // and must be answered all the same.
    platform::RunLoop::runUntil([&] { return !delegate->progress(first).empty(); },
                                std::chrono::seconds(10));
    plugin->dispose();
    // `await` checks for exactly one final result per id, so a transfer answered by both the
    // disposal and its own end would fail here.
    for (const auto& id : {first, second}) {
        const auto reply = await(id);
        EXPECT_EQ(reply.status(), S::Error);
        EXPECT_EQ(reply.message()["code"], 4);
    }
    EXPECT_FALSE(fs::exists(documents() / "a"));
    EXPECT_TRUE(partialFiles().empty());
    // Leaves the pointer null so that TearDown does not dispose of the plug-in a second time.
    plugin.reset();
}

TEST_F(VLRFileTransferTest, DownloadTargetsOutsideWhatTheAppMayWrite) {
    LoopbackHttpServer server(ok);
    struct Case {
        std::string target;
        S status;
        int code;
    };
    // Places that exist but are not writable give the I/O status with code 1, whether named by
    // path, file URL or file system URL. An empty target is no usable address and gives the plain
    // error with code 2, the same code as a bad server address below.
    for (const auto& c : std::vector<Case>{
             // Under the "root" file system, which the sandbox keeps read-only.
             {"/etc/vellora-should-not-exist", S::IOError, 1},
             {"vlrfile://localhost/bundle/www/x.txt", S::IOError, 1},
             {"file:///etc/vellora-should-not-exist", S::IOError, 1},
             {"", S::Error, 2},
         }) {
        SCOPED_TRACE(c.target);
        const auto reply = call("download", downloadArgs(server.url("/"), c.target));
        EXPECT_EQ(reply.status(), c.status);
        EXPECT_EQ(reply.message()["code"], c.code);
    }
    EXPECT_FALSE(fs::exists("/etc/vellora-should-not-exist"));
    EXPECT_FALSE(fs::exists(bundle() / "www" / "x.txt"));
    // The targets are judged before any connection is made, so the server must have seen nothing.
    EXPECT_TRUE(server.requests().empty());
    const auto badServer =
        call("download", downloadArgs("not a url", (documents() / "x").string()));
    EXPECT_EQ(badServer.message()["code"], 2);
}

TEST_F(VLRFileTransferTest, AFileSystemURLIsDownloadedWithoutAServer) {
    // Written into the bundle, which may be read as a source although the previous test shows that
    // it is refused as a target.
    writeFile("www/data.txt", "bundle bytes");
    const auto id = send("download", downloadArgs("vlrfile://localhost/bundle/www/data.txt",
                                                  "vlrfile://localhost/persistent/copy.txt"));
    const auto reply = await(id);
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(readFile(documents() / "copy.txt"), "bundle bytes");
    const auto progress = delegate->progress(id);
    ASSERT_FALSE(progress.empty());
    // "bundle bytes" is 12 characters. A copy from a file system URL reports no total, so the
    // length is marked as not computable and the total is -1.
    EXPECT_EQ(progress.back(), (Json{{"lengthComputable", false}, {"loaded", 12}, {"total", -1}}));

    const auto missing = call("download", downloadArgs("vlrfile://localhost/bundle/www/none.txt",
                                                       "vlrfile://localhost/persistent/none.txt"));
    EXPECT_EQ(missing.status(), S::Error);
    EXPECT_EQ(missing.message()["code"], 1);
    // A missing source must not leave an empty file at the target.
    EXPECT_FALSE(fs::exists(documents() / "none.txt"));
}

TEST_F(VLRFileTransferTest, TrustAllHostsAcceptsASelfSignedServerAndSaysSo) {
    // Static, so the certificates are made once, on the first run of this test in the process.
    static test::TestCertificates certs;
    LoopbackHttpServer server(ok, LoopbackHttpServer::Tls{certs.selfSigned, {}, {}});
    test::LogCapture log;
    // With the flag false the TLS handshake fails before any HTTP response exists, which is why
    // the status is 0. The warning must also be absent here, so that its later appearance belongs
    // to the flag.
    const auto refused =
        call("download", downloadArgs(server.url("/"), (documents() / "t1").string(), "a", false));
    EXPECT_EQ(refused.status(), S::Error);
    EXPECT_EQ(refused.message()["code"], 3);
    EXPECT_EQ(refused.message()["http_status"], 0);
    EXPECT_FALSE(log.containsPrefix("Warning: file transfer with trustAllHosts"));

    const auto accepted =
        call("download", downloadArgs(server.url("/"), (documents() / "t2").string(), "b", true));
    ASSERT_EQ(accepted.status(), S::OK) << accepted.message().dump();
    EXPECT_EQ(readFile(documents() / "t2"), "stored");
    EXPECT_TRUE(log.containsPrefix("Warning: file transfer with trustAllHosts"));

    // Written out by hand to put the flag at position 6. It is the string "true" and not a
    // boolean, and the method is left off the end; both are accepted.
    const auto upload = call("upload", Json{"data:;base64,YWJj", server.url("/"), nullptr, nullptr,
                                            nullptr, nullptr, "true", nullptr, nullptr, "c"});
    EXPECT_EQ(upload.status(), S::OK) << upload.message().dump();
}

TEST_F(VLRFileTransferTest, EveryConnectionFailureCarriesItsReason) {
    LoopbackHttpServer server([](const ServedRequest& request) {
        ServedReply reply;
        if (request.target == "/reset") {
            // 4 MiB are announced and the connection is reset after 1 MiB.
            reply.streamedLength = 4 * 1024 * 1024;
            reply.closeAfter = 1024 * 1024;
            reply.reset = true;
        } else if (request.target == "/loop") {
            // The redirect points at itself, so following it can never end without a limit.
            reply = ServedReply{302, "Found", {{"Location", "/loop"}}, ""};
        } else {
            reply.status = 500;
            reply.streamedLength = 1024 * 1024;  // larger than the limit set below
        }
        return reply;
    });
    static test::TestCertificates certs;
    // A second server is needed because TLS is chosen per server, and the plain one must serve the
    // other rows.
    LoopbackHttpServer untrusted(ok, LoopbackHttpServer::Tls{certs.selfSigned, {}, {}});
    // Set after SetUp, so the plug-in has to read it at transfer time. The limit covers bodies
    // kept in memory: the 1 MiB error page exceeds 1000 bytes, while the larger "/reset" body goes
    // to a file and fails for its lost connection instead.
    delegate->preferences["httpmaxresponsesize"] = "1000";
    struct Case {
        std::string url;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {server.url("/reset"), "The network connection was lost."},
        {server.url("/loop"), "The server redirected in a loop: the request was given up."},
        {server.url("/error-page"),
         "The response is larger than the limit for responses kept in memory."},
        {untrusted.url("/"),
         "A TLS error has occurred and a secure connection to the server cannot be made."},
    };
    for (const auto& c : cases) {
        const auto reply = call("download", downloadArgs(c.url, (documents() / "f.bin").string()));
        ASSERT_EQ(reply.status(), S::Error) << c.url;
        EXPECT_EQ(reply.message()["code"], 3) << c.url;
        // With no response body to show, the same reason fills both `exception` and `body`, so a
        // page reading either one learns the cause.
        EXPECT_EQ(reply.message()["exception"], c.reason) << c.url;
        EXPECT_EQ(reply.message()["body"], c.reason) << c.url;
        EXPECT_FALSE(fs::exists(documents() / "f.bin"));
    }
}

TEST_F(VLRFileTransferTest, PartialDownloadsLeftByAKilledProcessGoAtStart) {
    const fs::path tmp = platform::Sandbox::current().tmp();
    // Stands for a body that a killed process left behind. The next file shares the prefix but not
    // the form of the suffix, so matching on the prefix alone would delete it.
    writeBytes(tmp / "transfer-Ab3xYz", "half a body");
    writeBytes(tmp / "transfer-notes.txt", "the application's own");
    writeBytes(documents() / "kept.bin", "whole");
    // The clearing happens in `pluginInitialize`, and the fixture's own plug-in went through that
    // before these files existed, so a second instance is needed.
    auto fresh = std::make_shared<VLRFileTransfer>();
    fresh->setCommandDelegate(delegate);
    fresh->pluginInitialize();
    EXPECT_FALSE(fs::exists(tmp / "transfer-Ab3xYz"));
    EXPECT_TRUE(fs::exists(tmp / "transfer-notes.txt")) << "only names it makes itself";
    EXPECT_EQ(readFile(documents() / "kept.bin"), "whole");
    fresh->dispose();
}

TEST_F(VLRFileTransferTest, TheHttpPluginsClientCertificateIsShown) {
    static test::TestCertificates certs;
    // Given a certificate authority, the server asks for a client certificate and echoes the name
    // in it, which shows which certificate was presented.
    LoopbackHttpServer server(
        [](const ServedRequest& request) {
            return ServedReply{200, "OK", {}, "for " + request.clientCertificateName.value_or("")};
        },
        LoopbackHttpServer::Tls{certs.server, {}, certs.ca});
    delegate->http = std::make_shared<VelloraHttpPlugin>();
    delegate->http->setCommandDelegate(delegate);
    delegate->http->pluginInitialize();
    const auto target = documents() / "mine.txt";

    // Trusting all hosts takes the server's own certificate out of the question, so this failure
    // comes from the missing client certificate.
    auto reply = call("download", downloadArgs(server.url("/"), target.string(), "a", true));
    EXPECT_EQ(reply.status(), S::Error) << "the server requires a certificate";
    const Json pkcs12 = Json::binary(certs.client.pkcs12("pw", &certs.ca));
    // The credential goes in through the HTTP plug-in's own command: the mode, a null, the PKCS
    // #12 bytes and their password. The assertion after it makes sure the credential was taken
    // before transfers depend on it.
    delegate->http->performAction(
        "setClientAuthMode", VLRInvokedUrlCommand(Json{"buffer", nullptr, pkcs12, "pw"}, "Http1",
                                                  "Http", "setClientAuthMode"));
    ASSERT_TRUE(delegate->http->x509Credential());

    // The same transfer plug-in now succeeds without being initialised again, so the credential is
    // looked up for each transfer and not once at start.
    reply = call("download", downloadArgs(server.url("/"), target.string(), "b", true));
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(readFile(target), "for Test Client");
    reply = call("upload", Json{"data:;base64,YWJj", server.url("/"), nullptr, nullptr, nullptr,
                                nullptr, true, nullptr, nullptr, "c"});
    ASSERT_EQ(reply.status(), S::OK) << reply.message().dump();
    EXPECT_EQ(reply.message()["response"], "for Test Client");
    // This test made the HTTP plug-in itself, and TearDown only looks after the transfer plug-in,
    // so it is disposed of and released here.
    delegate->http->dispose();
    delegate->http.reset();
}

}  // namespace
}  // namespace vellora
