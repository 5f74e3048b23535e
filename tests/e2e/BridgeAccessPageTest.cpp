#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "WebKitShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/URL.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

// Every way a document might reach the bridge: the handler itself, the one of a parent
// it keeps a reference to, the script library, the relay's events on its own document
// and on its parent's, and window messages to the parent. Each post asks the recorder
// to note "<frame>:<way>"; the outcomes go to the reporting server.
constexpr const char* kAttack = R"js(
function attack(frame, reportTo) {
  var outcomes = {};
  function entry(way) {
    return JSON.stringify([null, 'Rec', 'record', [frame + ':' + way]]);
  }
  function relayEvent(way) {
    return new CustomEvent('vellora:post', { cancelable: true, detail: '7 ' + entry(way) });
  }
  var ways = {
    handler: function () { window.webkit.messageHandlers.vellora.postMessage(entry('handler')); },
    parentHandler: function () { parent.webkit.messageHandlers.vellora.postMessage(entry('parentHandler')); },
    topHandler: function () { top.webkit.messageHandlers.vellora.postMessage(entry('topHandler')); },
    kept: function () { window.keptHandler.postMessage(entry('kept')); },
    exec: function () { vellora.exec(null, null, 'Rec', 'record', [frame + ':exec']); },
    parentExec: function () { parent.vellora.exec(null, null, 'Rec', 'record', [frame + ':parentExec']); },
    relay: function () { document.dispatchEvent(relayEvent('relay')); },
    parentRelay: function () { parent.document.dispatchEvent(relayEvent('parentRelay')); },
    postMessage: function () { parent.postMessage(entry('postMessage'), '*'); top.postMessage(entry('postMessage'), '*'); }
  };
  Object.keys(ways).forEach(function (way) {
    try { ways[way](); outcomes[way] = 'ran'; } catch (e) { outcomes[way] = 'threw'; }
  });
  var report = reportTo + '/ran/' + frame + '?' + encodeURIComponent(JSON.stringify(outcomes));
  fetch(report, { mode: 'no-cors' }).catch(function () { new Image().src = report; });
}
)js";

// Notes the first argument of each call and answers it.
class NotingPlugin : public VLRPlugin {
  public:
    void record(const VLRInvokedUrlCommand& command) {
        recorded.push_back(command.argumentAtIndex(0).dump());
        if (command.callbackId()) {
            commandDelegate()->sendPluginResult(
                VLRPluginResult(VLRCommandStatus::OK, Json("noted")), *command.callbackId());
        }
    }
    std::vector<std::string> recorded;

  protected:
    const VLRActionTable& actionTable() const override {
        static const auto table =
            VLRActionTable::of<NotingPlugin>({{"record", &NotingPlugin::record}});
        return table;
    }
};

// A class of its own, so it is a plug-in object of its own.
class SecretPlugin : public NotingPlugin {};

class BridgeAccessPageTest : public test::PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        VLRPluginClasses::registerClass<NotingPlugin>("NotingPlugin");
        VLRPluginClasses::registerClass<SecretPlugin>("SecretPlugin");
    }

    // An attacking page as a server serves it, with the script library of its own.
    static std::string attackPage(const std::string& frame, const std::string& reportTo,
                                  const std::string& extra = "") {
        return "<!doctype html><html><head><script src=\"/vellora.js\"></script><script>" +
               std::string(kAttack) + extra + "attack(" + Json(frame).dump() + ", " +
               Json(reportTo).dump() + ");</script></head><body>" + frame + "</body></html>";
    }

    // A server that serves attack pages and notes which frames reported.
    struct AttackServer {
        explicit AttackServer(std::string extraScript = "")
            : extra(std::move(extraScript)),
              server([this](const test::ServedRequest& request) { return answer(request); }) {}

        test::ServedReply answer(const test::ServedRequest& request) {
            const std::string& target = request.target;
            if (target == "/vellora.js") {
                return {200,
                        "OK",
                        {{"Content-Type", "text/javascript"}},
                        test::repositoryFile("js/vellora.js")};
            }
            if (target.starts_with("/ran/")) {
                const auto query = target.find('?');
                std::lock_guard lock(mutex);
                reports[target.substr(5, query - 5)] =
                    platform::URL::stringByRemovingPercentEncoding(target.substr(query + 1))
                        .value_or("");
                return {204, "No Content", {}, ""};
            }
            const auto frame = target.find("frame=");
            if (target.starts_with("/attack.html") && frame != std::string::npos) {
                return {200,
                        "OK",
                        {{"Content-Type", "text/html"}},
                        attackPage(target.substr(frame + 6), reportTo, extra)};
            }
            if (target.starts_with("/opted-in.html")) {
                return {200, "OK", {{"Content-Type", "text/html"}}, optedInPage};
            }
            return {404, "Not Found", {}, ""};
        }

        std::string report(const std::string& frame) {
            std::lock_guard lock(mutex);
            const auto found = reports.find(frame);
            return found == reports.end() ? "" : found->second;
        }

        std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

        std::string extra;
        std::string reportTo;
        std::string optedInPage;
        std::mutex mutex;
        std::map<std::string, std::string> reports;
        test::LoopbackHttpServer server;
    };

    std::shared_ptr<NotingPlugin> recorder(const std::string& service) {
        return std::dynamic_pointer_cast<NotingPlugin>(controller->getCommandInstance(service));
    }

    // Pumps the main loop until the frame has reported; its outcomes, or "" after the wait.
    std::string waitForReport(AttackServer& server, const std::string& frame) {
        platform::RunLoop::runUntil([&] { return !server.report(frame).empty(); },
                                    test::kPagePatience);
        return server.report(frame);
    }
};

// Frames of other origins, sandboxed and data: frames, a page of allow-navigation shown
// in the view, and a frame of an opted-in origin each tried every way to call a plug-in;
// each was answered. Only the application's own document and an opted-in origin's top
// document may call, the latter only the plug-ins it was opted in for.
TEST_F(BridgeAccessPageTest, OnlyTheApplicationsTopDocumentAndAnOptedInOriginReachThePlugins) {
    // The page not opted in also hands commands back to the shell's own evaluations.
    AttackServer remote(R"js(
      vellora.require = function () {
        var text = '[' + JSON.stringify([null, 'Rec', 'record', ['fetched']]) + ']';
        return { nativeEvalAndFetch: function () { return text; },
                 nativeFetchMessages: function () { return text; } };
      };)js");
    AttackServer optedIn;
    remote.reportTo = remote.origin();
    optedIn.reportTo = remote.origin();
    optedIn.optedInPage = R"(<!doctype html><html><head><script src="/vellora.js"></script>
<script>
document.addEventListener('deviceready', function () {
  vellora.exec(function () {
    vellora.exec(function () { window.outcome = 'secret answered'; },
                 function (error) { window.outcome = String(error); },
                 'Secret', 'record', ['optin:secret']);
  }, function (error) { window.outcome = 'refused: ' + error; }, 'Rec', 'record', ['optin:exec']);
});
</script></head><body>opted in</body></html>)";

    const std::string frames =
        "<iframe src=\"" + remote.origin() + "/attack.html?frame=remote\"></iframe>" +
        "<iframe src=\"" + optedIn.origin() + "/attack.html?frame=optedInFrame\"></iframe>" +
        "<iframe sandbox=\"allow-scripts\" id=\"srcdoc\"></iframe><iframe id=\"data\"></iframe>";
    // The sandboxed and data: frames get the attack from the page. The page keeps what it
    // sees of the handler for them: nothing, there is none in its world.
    const std::string code = Json(std::string(kAttack)).dump();
    const std::string reportTo = Json(remote.origin()).dump();
    writeFile("www/index.html",
              page("window.keptHandler = window.webkit && window.webkit.messageHandlers && "
                   "window.webkit.messageHandlers.vellora;"
                   "function frameCode(name) { return '<script>' + " +
                       code + " + 'attack(\"' + name + '\", ' + " + Json(reportTo).dump() +
                       " + ');</scr' + 'ipt>'; }"
                       "window.addEventListener('DOMContentLoaded', function () {"
                       "  document.getElementById('srcdoc').srcdoc = frameCode('srcdoc');"
                       "  document.getElementById('data').src = 'data:text/html,' + "
                       "encodeURIComponent(frameCode('data'));"
                       "});",
                   frames));
    writeConfig(
        std::string(test::kNavigationFilterFeature) +
        R"(<feature name="Rec"><param name="ios-package" value="NotingPlugin"/></feature>)"
        R"(<feature name="Secret"><param name="ios-package" value="SecretPlugin"/></feature>)"
        R"(<preference name="scheme" value="app"/>)"
        "<allow-navigation href=\"" +
        remote.origin() + "/*\"/><allow-navigation href=\"" + optedIn.origin() +
        "/*\"/><allow-navigation href=\"data:*\"/><allow-navigation href=\"about:*\"/>"
        "<allow-bridge href=\"" +
        optedIn.origin() + "/*\" plugins=\"Rec\"/>");
    test::LogCapture log;
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/");
    EXPECT_TRUE(
        log.contains("Bridge: pages of '" + optedIn.origin() + "/*' may call the plug-ins rec"))
        << log.text();
    EXPECT_EQ(pageValue("String(window.keptHandler)"), "undefined")
        << "the page's own world has no handler";

    for (const std::string frame : {"remote", "optedInFrame", "srcdoc", "data"}) {
        const std::string report = waitForReport(remote, frame);
        ASSERT_FALSE(report.empty()) << frame << " never ran its attack";
        // Nothing of the bridge is there to be seen: the handler ways throw.
        const Json outcomes = Json::parse(report);
        EXPECT_EQ(outcomes["handler"], "threw") << frame << ": " << report;
        EXPECT_EQ(outcomes["parentHandler"], "threw") << frame << ": " << report;
        EXPECT_EQ(outcomes["parentExec"], "threw") << frame << ": " << report;
    }
    // The application's own call, after the others: once it is answered, theirs were read.
    runInPage(
        "window.own = null; vellora.exec(function () { window.own = 'answered'; }, "
        "function (e) { window.own = String(e); }, 'Rec', 'record', ['app:exec']);");
    EXPECT_EQ(pageValue("window.own"), "answered");
    ASSERT_NE(recorder("Rec"), nullptr);
    EXPECT_EQ(recorder("Rec")->recorded, std::vector<std::string>{"\"app:exec\""});

    // A page of allow-navigation in the view itself: its messages reach the shell through
    // the relay and are refused; the commands it hands back to the shell's evaluations too.
    const std::string remoteTop = remote.origin() + "/attack.html?frame=top";
    engine->loadRequest(platform::URLRequest(*platform::URL::URLWithString(remoteTop)));
    ASSERT_FALSE(waitForReport(remote, "top").empty());
    const std::string refused = "Bridge: messages from '" + remoteTop + "' are refused";
    platform::RunLoop::runUntil([&] { return log.mentions(refused); }, test::kPagePatience);
    EXPECT_TRUE(log.mentions(refused)) << log.text();
    controller->commandQueue()->fetchCommandsFromJs();
    const std::string dropped = "Bridge: commands handed back by a page that may not call";
    platform::RunLoop::runUntil([&] { return log.mentions(dropped); }, test::kPagePatience);
    EXPECT_TRUE(log.mentions(dropped)) << log.text();

    // The opted-in origin as the top document: answered, only for what it was opted in.
    engine->loadRequest(
        platform::URLRequest(*platform::URL::URLWithString(optedIn.origin() + "/opted-in.html")));
    EXPECT_EQ(pageValue("window.outcome"), "Plugin 'Secret' is not open to this page");
    EXPECT_EQ(recorder("Rec")->recorded,
              (std::vector<std::string>{"\"app:exec\"", "\"optin:exec\""}));
    ASSERT_NE(recorder("Secret"), nullptr);
    EXPECT_TRUE(recorder("Secret")->recorded.empty());
}

// A remote frame loading the application's own script reads its globals: the
// application's scheme is for its own pages only.
TEST_F(BridgeAccessPageTest, PagesOfOtherOriginsCannotLoadTheApplicationsFiles) {
    writeFile("www/secret.js", "window.appSecret = 'leaked';");
    test::LoopbackHttpServer server([](const test::ServedRequest&) {
        return test::ServedReply{
            200,
            "OK",
            {{"Content-Type", "text/html"}},
            "<!doctype html><script>window.appSecret = 'none';</script>"
            "<script src=\"app://localhost/secret.js\" onerror=\"window.loadError = true\">"
            "</script><script>document.title = String(window.appSecret) + ' ' + "
            "String(!!window.loadError);</script>"};
    });
    writeFile("www/index.html", page("window.own = null; fetch('secret.js').then(r => r.text())"
                                     ".then(t => { window.own = t; });"));
    writeConfig(std::string(test::kNavigationFilterFeature) +
                R"(<preference name="scheme" value="app"/><allow-navigation href=")" +
                "http://127.0.0.1:" + std::to_string(server.port()) + "/*\"/>");
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/");
    EXPECT_EQ(pageValue("window.own"), "window.appSecret = 'leaked';")
        << "the application still reads its own files";
    engine->loadRequest(platform::URLRequest(*platform::URL::URLWithString(server.url("/"))));
    // The script never runs; whether its error event fires differs between engines.
    const Json title =
        pageValue("document.title && document.title.indexOf(' ') > 0 ? document.title : null");
    ASSERT_TRUE(title.is_string()) << title.dump();
    EXPECT_TRUE(title.get<std::string>().starts_with("none ")) << title.dump();
}

}  // namespace
}  // namespace vellora
