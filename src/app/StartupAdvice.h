#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppBundleCheck.h"

namespace vellora {

class VLRViewController;

// One line each for the mistakes that would otherwise leave a developer looking at a
// blank window: what is wrong and how to fix it.
class StartupAdvice {
  public:
    // Before the run: a start page that is not in www/, and plug-in classes config.xml
    // names that this build does not have (the plug-in classes must be registered).
    static std::vector<std::string> forBundle(const std::filesystem::path& bundle,
                                              const AppBundleFacts& facts);

    // After the first page has loaded: one line when it did not load vellora.js. The
    // check lasts as long as the owner.
    static void checkFirstPage(VLRViewController& controller, std::weak_ptr<const void> owner);

    // The line for a loaded page at that URL without the bridge.
    static std::string missingBridgeLine(const std::string& pageURL);
};

}  // namespace vellora
