#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/XmlParserDelegate.h"
#include "shell/VLRNavigationVeto.h"
#include "shell/VLRPlugin.h"
#include "webview/VLRWhitelist.h"

namespace vellora {

// The verdict of the allow lists for one URL.
enum class VLRIntentAndNavigationFilterValue : int {
    IntentAllowed = 0,      // not a navigation, but may be opened outside the application
    NavigationAllowed = 1,  // may be loaded in the web view
    NoneAllowed = 2,
};

// Lets the web view load only what config.xml's allow-navigation entries allow, and
// hands tapped links that allow-intent entries allow to the system instead. Answers
// only once created, so it belongs among the start-up plug-ins: with a custom scheme
// even the start page needs its verdict.
class VLRIntentAndNavigationFilter : public VLRPlugin,
                                     public VLRNavigationVeto,
                                     public platform::XmlParserDelegate {
  public:
    // Reads the two lists from config.xml; file URLs, and the application's scheme
    // when it has one, are always navigations.
    void pluginInitialize() override;

    // Reading config.xml.
    void parserDidStartDocument();
    void didStartElement(const std::string& elementName,
                         const std::map<std::string, std::string>& attributes) override;
    void parserDidEndDocument();
    void parseErrorOccurred(const std::string& description) override;

    VLRIntentAndNavigationFilterValue filterUrl(const platform::URL& url) const;
    bool shouldOverrideLoadWithRequest(const platform::URLRequest& request,
                                       int navigationType) override;

    static VLRIntentAndNavigationFilterValue filterUrl(const platform::URL& url,
                                                       const VLRWhitelist& intentsWhitelist,
                                                       const VLRWhitelist& navigationsWhitelist);
    // Opens allowed intents with the system; true lets the web view load the request.
    static bool shouldOverrideLoadWithRequest(const platform::URLRequest& request,
                                              int navigationType,
                                              VLRIntentAndNavigationFilterValue filterValue);
    // Whether an allowed intent is handed to the system: a tapped link, or a main-frame
    // navigation started otherwise (by script). The request carries no main-document
    // URL yet, so the second case needs the overload below.
    static bool shouldOpenURLRequest(const platform::URLRequest& request, int navigationType);
    static bool shouldOpenURLRequest(const platform::URLRequest& request, int navigationType,
                                     const std::optional<platform::URL>& mainDocumentURL);

    const std::vector<std::string>& allowIntents() const { return allowIntents_; }
    const std::vector<std::string>& allowNavigations() const { return allowNavigations_; }

  private:
    std::vector<std::string> allowIntents_;
    std::vector<std::string> allowNavigations_;
    // Empty lists allow nothing until config.xml has been read.
    VLRWhitelist allowIntentsWhitelist_{{}};
    VLRWhitelist allowNavigationsWhitelist_{{}};
};

}  // namespace vellora
