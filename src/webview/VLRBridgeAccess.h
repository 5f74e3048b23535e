#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/XmlParserDelegate.h"
#include "shell/VLRBridgeGrant.h"
#include "webview/VLRWhitelist.h"

namespace vellora {

// Who may call the plug-ins: the application's own top document (its scheme and host,
// or a file of its bundle) may call every one; a remote origin only when config.xml
// opts it in, with <allow-bridge href="https://app.example.com/*" plugins="File, Storage"/>
// (no plugins attribute: every plug-in). Anything else (other origins, data:, blob:,
// about:) gets nothing.
class VLRBridgeAccess : public platform::XmlParserDelegate {
  public:
    // The application's own pages: "scheme://host" when it serves them over its scheme,
    // and the files inside its bundle folder.
    void setOwnPages(std::optional<std::string> schemeAndHost, std::filesystem::path bundleFolder);

    // Reading config.xml.
    void didStartElement(const std::string& elementName,
                         const std::map<std::string, std::string>& attributes) override;

    // One line per opted-in origin, as start-up tells them.
    void logOptedInOrigins() const;

    std::optional<VLRBridgeGrant> grantFor(const std::optional<platform::URL>& documentURL) const;
    bool isOwnPage(const platform::URL& url) const;

  private:
    struct Entry {
        std::string href;
        VLRWhitelist whitelist;
        VLRBridgeGrant grant;
    };

    std::optional<platform::URL> ownOrigin_;
    std::filesystem::path bundleFolder_;
    std::vector<Entry> entries_;
};

}  // namespace vellora
