/*
 * Sends page-style commands to the file opener plug-in and watches both ends: the requests
 * reaching a stubbed launcher and the replies collected by a recording delegate. The stub records
 * a request first and then, while `handles` is true, stores its completion callback in `pending`,
 * so a test decides when a preview ends. A refusal is answered at once with an error, while an
 * accepted open stays unanswered until its callback runs. The table-driven tests share one fixture
 * between rows, so they clear the recorded requests before each open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/ApplicationLauncher.h"
#include "plugins/file-opener/FileOpener2.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::ApplicationLauncher;
using platform::Rect;

class FileOpener2Test : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        controller = loadController();
        plugin = std::make_shared<FileOpener2>();
        plugin->initWithWebViewEngine(controller->webViewEngine());
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        documents = platform::Sandbox::current().documents();
        fs::create_directories(documents);
        // The space in the name makes the plain and the percent-encoded spellings differ, and the
        // leading bytes let the type be recognised from the content. The temporary stream closes
        // at the end of the statement, so the file is complete before a command reads it.
        std::ofstream(documents / "my file.pdf") << "%PDF-1.4\n";
        // The opener is static state that captures `this`, so it must not outlive the fixture;
        // TearDown replaces it with an empty function. Returning false means that nothing handles
        // the type.
        ApplicationLauncher::setFileOpener(
            [this](const ApplicationLauncher::FileRequest& request, std::function<void()> done) {
                requests.push_back(request);
                if (!handles) {
                    return false;
                }
                pending.push_back(std::move(done));
                return true;
            });
    }

    void TearDown() override {
        ApplicationLauncher::setFileOpener({});
        ApplicationLauncher::setInstalledApplicationsForTesting(std::nullopt);
        ShellFixture::TearDown();
    }

    void call(const std::string& action, Json arguments, const std::string& callbackId = "cb") {
        plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), callbackId, "FileOpener2", action));
    }

    // Nothing means no reply was recorded, which differs from a reply whose message is an empty
    // string, the answer to a finished preview.
    std::optional<Json> replyMessage(const std::string& callbackId = "cb") const {
        const auto it = delegate->replies.find(callbackId);
        if (it == delegate->replies.end()) {
            return std::nullopt;
        }
        return it->second.message();
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<test::RecordingCommandDelegate> delegate =
        std::make_shared<test::RecordingCommandDelegate>();
    std::shared_ptr<FileOpener2> plugin;
    fs::path documents;
    std::vector<ApplicationLauncher::FileRequest> requests;
    // Matches `requests` index for index only while `handles` stays true and neither list is
    // cleared. The table tests clear `requests` alone, so indexing here suits tests that start
    // from a fresh fixture.
    std::vector<std::function<void()>> pending;
    bool handles = true;
};

// The status is the string "9", not a number. Both refusals share it, so only the message tells a
// missing file from an unhandled type.
const Json kMissing = Json{{"status", "9"}, {"message", "File does not exist"}};
const Json kUnhandled = Json{{"status", "9"}, {"message", "Could not handle UTI"}};

TEST_F(FileOpener2Test, FileArgumentsReachTheLauncherAsOneFileOrAreRefused) {
    const std::string path = (documents / "my file.pdf").string();
    const std::string encodedPath = (documents / "my%20file.pdf").string();
    // The file really exists, two levels above the documents directory, so its refusal comes from
    // where it lies and not from absence.
    fs::path outside = documents.parent_path().parent_path() / "outside.pdf";
    std::ofstream(outside) << "%PDF-1.4\n";
    // The link's own path is inside the documents directory and its target exists. Its refusal
    // shows that the resolved location counts, not the spelling.
    fs::create_symlink(outside, documents / "link.pdf");
    // Needed so that "x/../my file.pdf" can also be resolved by walking the path component by
    // component.
    fs::create_directories(documents / "x");
    struct Case {
        Json arguments;
        std::optional<std::string> contentType;  // nothing: refused as missing
    };
    const Case cases[] = {
        {Json::array({path, "application/pdf"}), "application/pdf"},
        {Json::array({path, ""}), "application/pdf"},
        // The content is a PDF, whatever the page says.
        {Json::array({"file://" + path, "text/plain"}), "application/pdf"},
        {Json::array({"file://" + encodedPath, ""}), "application/pdf"},
        {Json::array({encodedPath, 7}), "application/pdf"},
        {Json::array({(documents / "x/../my file.pdf").string(), ""}), "application/pdf"},
        {Json::array({(documents / "absent.pdf").string(), ""}), std::nullopt},
        {Json::array({outside.string(), "application/pdf"}), std::nullopt},
        {Json::array({(documents / "link.pdf").string(), ""}), std::nullopt},
        {Json::array({"Documents/my file.pdf", ""}), std::nullopt},
        {Json::array({"http://example.com/my%20file.pdf", ""}), std::nullopt},
        {Json::array({42, "application/pdf"}), std::nullopt},
        {Json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        requests.clear();
        delegate->replies.clear();
        call("open", c.arguments);
        if (!c.contentType) {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(replyMessage(), kMissing);
            EXPECT_EQ(delegate->replies.at("cb").status(), VLRCommandStatus::Error);
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        // Compares file identity and not text, since the rows spell the same file in several ways.
        EXPECT_TRUE(fs::equivalent(requests[0].file, path));
        EXPECT_EQ(requests[0].contentType, *c.contentType);
        EXPECT_FALSE(requests[0].chooseApplication) << "the preview by default";
        EXPECT_EQ(replyMessage(), std::nullopt) << "answered when the preview ends";
    }
}

// A script handed over under a lying type, a launcher, or a type that names a URL
// scheme's handler would be run by whatever the desktop picks, not shown.
TEST_F(FileOpener2Test, TypesComeFromTheContentAndWhatWouldRunIsNeverHandedOver) {
    const auto write = [this](const std::string& name, const std::string& content) {
        std::ofstream(documents / name) << content;
        return (documents / name).string();
    };
    const std::string script = write("evil.sh", "#!/bin/sh\nrm -rf ~\n");
    const std::string launcher =
        write("evil.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n");
    // The literal is split after \x7f because a hex escape takes as many hex digits as follow, and
    // the E of ELF is one. The result is 7 header bytes and 64 zeros, 71 in all.
    const std::string binary = write("tool", std::string("\x7f"
                                                         "ELF\x02\x01\x01",
                                                         7) +
                                                 std::string(64, '\0'));
    const std::string marked = write("notes.txt", "plain words\n");
    // The content equals that of readme.txt, which is handed over as text/plain, so the execute
    // permission is what gets this file refused.
    fs::permissions(marked, fs::perms::owner_exec, fs::perm_options::add);
    const std::string text = write("readme.txt", "plain words\n");
    const std::string pdf = (documents / "my file.pdf").string();
    struct Case {
        std::string file;
        std::string claimed;
        std::optional<std::string> handedAs;  // nothing: refused
    };
    // A wrong claim is normally just overridden: the PDF claimed as image/png goes out as
    // application/pdf. A claim naming a scheme handler is refused even for that same PDF.
    const Case cases[] = {
        {script, "x-scheme-handler/http", std::nullopt},
        {script, "application/pdf", std::nullopt},
        {script, "", std::nullopt},
        {launcher, "application/x-desktop", std::nullopt},
        {launcher, "text/plain", std::nullopt},
        {binary, "image/png", std::nullopt},
        {marked, "text/plain", std::nullopt},
        {pdf, "x-scheme-handler/https", std::nullopt},
        {pdf, "image/png", "application/pdf"},
        {text, "text/plain", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " as " + c.claimed);
        requests.clear();
        delegate->replies.clear();
        call("open", Json::array({c.file, c.claimed}));
        if (!c.handedAs) {
            EXPECT_TRUE(requests.empty());
            // Checked with ASSERT because `at` throws when the id has no reply.
            ASSERT_TRUE(delegate->replies.contains("cb"));
            EXPECT_EQ(delegate->replies.at("cb").status(), VLRCommandStatus::Error);
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].contentType, *c.handedAs);
    }
}

TEST_F(FileOpener2Test, TheMenuPopsFromTheGivenRectangle) {
    const std::string path = (documents / "my file.pdf").string();
    const Rect whole = controller->view()->bounds();
    struct Case {
        Json arguments;
        bool choose;
        Rect anchor;
    };
    // Argument 2 asks for the chooser only when it is the boolean false; the string "no" keeps the
    // preview. Argument 3 is the rectangle: [100, 200] gives a 0, 0 origin with those two numbers,
    // leaving it out gives the whole view, and null or "wide" gives an empty rectangle.
    const Case cases[] = {
        {Json::array({path, "", false, Json::array({100, 200})}), true, {{0, 0}, {100, 200}}},
        {Json::array({path, "", false, nullptr}), true, {}},
        {Json::array({path, "", false}), true, whole},
        {Json::array({path, "", false, "wide"}), true, {}},
        {Json::array({path, "", "no"}), false, whole},
    };
    for (const auto& c : cases) {
        requests.clear();
        call("open", c.arguments);
        ASSERT_EQ(requests.size(), 1u) << c.arguments.dump();
        EXPECT_EQ(requests[0].chooseApplication, c.choose) << c.arguments.dump();
        EXPECT_EQ(requests[0].anchor, c.anchor) << c.arguments.dump();
    }
    requests.clear();
    // No flag is passed here, so the action itself must turn the chooser on.
    call("showOpenWithDialog", Json::array({path, "application/pdf"}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].chooseApplication);
}

TEST_F(FileOpener2Test, EachOpenIsAnsweredOnceWhenItsPreviewEnds) {
    // A second open before the first ended must not leave the first unanswered.
    const std::string path = (documents / "my file.pdf").string();
    call("open", Json::array({path, ""}), "first");
    call("open", Json::array({path, ""}), "second");
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(delegate->replies.empty());
    // Ending the previews in reverse order shows that each callback is tied to its own id and not
    // to the latest open.
    pending[1]();
    EXPECT_EQ(replyMessage("second"), Json(""));
    EXPECT_EQ(replyMessage("first"), std::nullopt);
    pending[0]();
    EXPECT_EQ(replyMessage("first"), Json(""));
    EXPECT_EQ(delegate->replies.at("first").status(), VLRCommandStatus::OK);
}

TEST_F(FileOpener2Test, ATypeNothingHandlesIsRefusedAtOnce) {
    // The stub records the request before returning false, which is why one request is still
    // expected below although the open is refused.
    handles = false;
    // Content that says nothing certain keeps the type the page gives.
    std::ofstream(documents / "blob.nothing") << std::string("\x01\x02\x03\xff", 4);
    call("open", Json::array({(documents / "blob.nothing").string(), "application/x-nothing"}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].contentType, "application/x-nothing");
    EXPECT_EQ(replyMessage(), kUnhandled);
    EXPECT_EQ(delegate->replies.at("cb").status(), VLRCommandStatus::Error);
}

TEST_F(FileOpener2Test, InstalledApplicationsComeFromTheDesktopRegistry) {
    ApplicationLauncher::setInstalledApplicationsForTesting(
        std::vector<std::string>{"org.example.Viewer.desktop"});
    // The registry holds the name with its .desktop ending, and the page may give it either way.
    // Here the status is a number, and a non-string or absent argument answers 0 instead of an
    // error.
    const std::pair<Json, int> cases[] = {
        {Json::array({"org.example.Viewer"}), 1},
        {Json::array({"org.example.Viewer.desktop"}), 1},
        {Json::array({"org.example.Other"}), 0},
        {Json::array({42}), 0},
        {Json::array(), 0},
    };
    for (const auto& [arguments, status] : cases) {
        call("appIsInstalled", arguments);
        EXPECT_EQ(replyMessage(), (Json{{"status", status}})) << arguments.dump();
    }
    // Uninstalling is answered with an error and must leave the registry as it was.
    call("uninstall", Json::array({"org.example.Viewer"}));
    EXPECT_EQ(delegate->replies.at("cb").status(), VLRCommandStatus::Error);
    EXPECT_TRUE(ApplicationLauncher::isApplicationInstalled("org.example.Viewer"));
}

}  // namespace
}  // namespace vellora
