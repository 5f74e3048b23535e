#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "webview/VLRWhitelistPattern.h"

namespace vellora {

// An allow list of URL entries such as "https://*.example.com/app/*", "tel:*" or
// "example.com:8080". The entry "*" allows everything.
class VLRWhitelist {
  public:
    // initWithArray: — the entries in order.
    explicit VLRWhitelist(const std::vector<std::string>& array);

    void addWhiteListEntry(const std::string& origin);

    // Whether URLs of this scheme may be allowed at all: the web schemes always, others
    // when an entry names them exactly as the lower-case text given here.
    bool schemeIsAllowed(std::string_view scheme) const;

    // Logs the rejection.
    bool URLIsAllowed(const platform::URL& url) const;
    bool URLIsAllowed(const platform::URL& url, bool logFailure) const;
    std::string errorStringForURL(const platform::URL& url) const;

    // Nothing when the list is unlimited.
    const std::optional<std::vector<VLRWhitelistPattern>>& whitelist() const { return whitelist_; }
    // Nothing when every scheme is permitted.
    const std::optional<std::set<std::string>>& permittedSchemes() const {
        return permittedSchemes_;
    }

    static constexpr std::string_view whitelistRejectionFormatString =
        "ERROR whitelist rejection: url='{}'";

  private:
    std::optional<std::vector<VLRWhitelistPattern>> whitelist_;
    std::optional<std::set<std::string>> permittedSchemes_;
};

}  // namespace vellora
