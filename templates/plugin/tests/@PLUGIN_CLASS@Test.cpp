// The plug-in's actions, called as the bridge calls them, with their results read back.
#include <cstdio>
#include <memory>
#include <string>

#include "@PLUGIN_CLASS@.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRTestCommandDelegate.h"

using namespace vellora;

namespace {

int failures = 0;

// Counts a failure and carries on, so one run can report several broken cases.
void expect(bool condition, const std::string& what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

}  // namespace

int main() {
    const auto delegate = std::make_shared<VLRTestCommandDelegate>();
    const auto plugin = std::make_shared<@PLUGIN_CLASS@>();
    // The delegate must be in place before an action runs, because hello sends its result through
    // it and the loop below reads the results back from it.
    plugin->setCommandDelegate(delegate);
    plugin->pluginInitialize();

    struct Case {
        Json arguments;
        VLRCommandStatus status;
        std::string message;
    };
    // A missing argument and the number 42 must end in the same error as the empty string, since
    // hello greets only a non-empty string.
    const Case cases[] = {
        {Json::array({"Ada"}), VLRCommandStatus::OK, "Hello, Ada!"},
        {Json::array(), VLRCommandStatus::Error, "hello needs a name"},
        {Json::array({42}), VLRCommandStatus::Error, "hello needs a name"},
        {Json::array({""}), VLRCommandStatus::Error, "hello needs a name"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has its own id, the service name followed by 1 to 4, so an earlier answer
        // cannot pass for this one.
        const std::string callbackId = "@PLUGIN_SERVICE@" + std::to_string(++n);
        const VLRInvokedUrlCommand command(c.arguments, callbackId, "@PLUGIN_SERVICE@", "hello");
        expect(plugin->performAction("hello", command), "hello is an action");
        const auto found = delegate->results.find(callbackId);
        // An unanswered call is a failure, and the case stops here because the checks below read
        // through the iterator.
        if (found == delegate->results.end()) {
            expect(false, "hello answers " + c.arguments.dump());
            continue;
        }
        expect(found->second.status() == c.status, "status for " + c.arguments.dump());
        expect(found->second.message() == c.message,
               "message for " + c.arguments.dump() + ": " + found->second.message().dump());
    }
    expect(!plugin->hasAction("goodbye"), "no other action");
    if (failures == 0) {
        std::puts("@PLUGIN_CLASS@Test: all passed");
    }
    return failures == 0 ? 0 : 1;
}
