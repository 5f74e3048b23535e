// Feeds a batch of command entries through the bridge to the echo plug-in and
// prints every script the bridge would evaluate in the page. It shows the native
// half of the bridge at work until the real window exists.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "plugins/echo/BridgeEcho.h"
#include "shell/VLRBridgeHost.h"
#include "shell/VLRCommandDelegateImpl.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace {

using namespace vellora;

// Prints scripts instead of running them in a page.
class ConsoleEngine : public VLRWebViewEngineProtocol {
  public:
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override {
        std::cout << script << '\n';
        ++evaluations;
        if (completion) {
            platform::MainQueue::post([completion] { completion(Json(), std::nullopt); });
        }
    }
    // Nothing is loaded here; the demo only shows the bridge.
    bool initWithFrame(const platform::Rect&) override { return false; }
    std::optional<std::uint64_t> loadRequest(const platform::URLRequest&) override {
        return std::nullopt;
    }
    void loadHTMLString(const std::string&, const std::optional<platform::URL>&) override {}
    std::optional<platform::URL> URL() const override { return std::nullopt; }
    bool canLoadRequest(const platform::URLRequest&) override { return false; }
    std::shared_ptr<platform::View> engineWebView() const override { return nullptr; }
    // The batch file stands for the application's own page.
    std::optional<VLRBridgeGrant> bridgeGrantForCurrentDocument() const override {
        return VLRBridgeGrant::everyPlugin();
    }

    int evaluations = 0;
};

class DemoHost : public VLRBridgeHost {
  public:
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view name) override {
        return name == "Echo" ? echo : nullptr;
    }
    std::shared_ptr<VLRCommandDelegate> commandDelegate() override { return delegate; }
    std::shared_ptr<VLRCommandQueue> commandQueue() override { return queue; }
    std::shared_ptr<VLRWebViewEngineProtocol> webViewEngine() override { return engine; }
    std::string wwwFolderName() const override { return "www"; }
    Json settings() const override { return Json::object(); }

    std::shared_ptr<VLRCommandQueue> queue;
    std::shared_ptr<VLRCommandDelegateImpl> delegate;
    std::shared_ptr<ConsoleEngine> engine = std::make_shared<ConsoleEngine>();
    std::shared_ptr<BridgeEcho> echo = std::make_shared<BridgeEcho>();
};

}  // namespace

int main(int argc, char** argv) {
    std::cout << std::unitbuf;  // keep script lines and log lines in order
    if (argc != 2) {
        std::cerr << "usage: vellora-bridge-demo BATCH.json\n";
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "vellora-bridge-demo: cannot read " << argv[1] << '\n';
        return 1;
    }
    const std::string batch{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    auto host = std::make_shared<DemoHost>();
    host->queue = std::make_shared<VLRCommandQueue>(host);
    host->delegate = std::make_shared<VLRCommandDelegateImpl>(host);
    host->echo->setCommandDelegate(host->delegate);

    std::cout << "# batch in: " << batch.size() << " bytes\n# scripts out:\n";
    host->queue->enqueueCommandBatch(batch);
    host->queue->executePending();
    // Let deferred deliveries and background parses finish.
    platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
    std::cout << "# " << host->engine->evaluations << " scripts evaluated\n";
    return 0;
}
