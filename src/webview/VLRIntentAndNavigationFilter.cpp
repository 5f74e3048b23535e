/*
 * Decides for each request whether the web view loads it, the system opens it, or nobody does.
 * config.xml is parsed once at initialization into two lists of patterns, which become the
 * whitelists that filterUrl asks. shouldOverrideLoadWithRequest turns that verdict into an action
 * and returns true only for a load inside the web view. The intent list also goes to the
 * application object as a filter for other ways out.
 */
#include "webview/VLRIntentAndNavigationFilter.h"

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "shell/VLRViewController.h"

namespace vellora {

using platform::Log;
using Value = VLRIntentAndNavigationFilterValue;

void VLRIntentAndNavigationFilter::pluginInitialize() {
    const auto controller = viewController();
    if (!controller) {
        return;
    }
    // The XML events carry no document start or end. Both are taken around the parse,
    // so the built-in navigations hold even when config.xml cannot be read, and entries
    // before a parse error stay in effect, as they do for the preferences.
    parserDidStartDocument();
    // Feeds didStartElement below with the elements of config.xml; the whitelists do not change
    // until parserDidEndDocument has run.
    controller->parseSettingsWithParser(*this);
    parserDidEndDocument();
}

void VLRIntentAndNavigationFilter::parserDidStartDocument() {
    // Assigning a new list, and clearing the intents below, keeps a second parse from piling up
    // entries of the first.
    allowNavigations_ = {"file://"};
    if (const auto controller = viewController(); controller && controller->appScheme()) {
        allowNavigations_.push_back(fmt::format("{}://", *controller->appScheme()));
    }
    allowIntents_.clear();
}

void VLRIntentAndNavigationFilter::didStartElement(
    const std::string& elementName, const std::map<std::string, std::string>& attributes) {
    std::vector<std::string>* list = nullptr;
    if (elementName == "allow-navigation") {
        list = &allowNavigations_;
    } else if (elementName == "allow-intent") {
        list = &allowIntents_;
    } else {
        return;
    }
    // An element without href adds nothing.
    if (const auto href = attributes.find("href"); href != attributes.end()) {
        list->push_back(href->second);
    }
}

void VLRIntentAndNavigationFilter::parserDidEndDocument() {
    allowIntentsWhitelist_ = VLRWhitelist(allowIntents_);
    allowNavigationsWhitelist_ = VLRWhitelist(allowNavigations_);
    // What the application lists as intents may also leave it by other ways (the in-app
    // browser's system target, links in documents).
    platform::Application::shared().setIntentFilter(
        [intents = allowIntentsWhitelist_](const std::string& text) {
            // The closure holds its own copy of the whitelist, so it does not depend on this
            // object's lifetime. Text that is no URL is refused.
            const auto url = platform::URL::URLWithString(text);
            return url && intents.URLIsAllowed(*url, false);
        });
}

// Nothing to undo: pluginInitialize goes on to parserDidEndDocument, which builds the whitelists
// from whatever was read.
void VLRIntentAndNavigationFilter::parseErrorOccurred(const std::string&) {
}

Value VLRIntentAndNavigationFilter::filterUrl(const platform::URL& url) const {
    return filterUrl(url, allowIntentsWhitelist_, allowNavigationsWhitelist_);
}

Value VLRIntentAndNavigationFilter::filterUrl(const platform::URL& url,
                                              const VLRWhitelist& intentsWhitelist,
                                              const VLRWhitelist& navigationsWhitelist) {
    // Navigation is asked first, so a URL on both lists loads in the web view and is not handed to
    // the system.
    if (navigationsWhitelist.URLIsAllowed(url, false)) {
        return Value::NavigationAllowed;
    }
    if (intentsWhitelist.URLIsAllowed(url, false)) {
        return Value::IntentAllowed;
    }
    return Value::NoneAllowed;
}

bool VLRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const platform::URLRequest& request, int navigationType) {
    // The verdict comes from this object's lists; the static overload only acts on it.
    return shouldOverrideLoadWithRequest(request, navigationType, filterUrl(request.url));
}

bool VLRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const platform::URLRequest& request, int navigationType, Value filterValue) {
    const std::string& url = request.url.absoluteString();
    switch (filterValue) {
        case Value::NavigationAllowed:
            return true;
        case Value::IntentAllowed:
            if (shouldOpenURLRequest(request, navigationType)) {
                platform::Application::shared().openURL(url);
            }
            return false;  // either way the web view stays where it is
        case Value::NoneAllowed:
            Log::format(
                "ERROR Internal navigation rejected - <allow-navigation> not set for url='{}'",
                url);
            // Only a tapped link gets this second line, since a tap is what an allow-intent entry
            // would have sent outside.
            if (navigationType == static_cast<int>(VLRNavigationType::LinkActivated)) {
                Log::format(
                    "ERROR External navigation rejected - <allow-intent> not set for url='{}'",
                    url);
            }
            return false;
    }
    // Reached only by a value outside the enumeration; it refuses the load.
    return false;
}

bool VLRIntentAndNavigationFilter::shouldOpenURLRequest(const platform::URLRequest& request,
                                                        int navigationType) {
    // When the request has no main-document URL, only tapped links can pass.
    return shouldOpenURLRequest(request, navigationType, request.mainDocumentURL);
}

bool VLRIntentAndNavigationFilter::shouldOpenURLRequest(
    const platform::URLRequest& request, int navigationType,
    const std::optional<platform::URL>& mainDocumentURL) {
    if (navigationType == static_cast<int>(VLRNavigationType::LinkActivated)) {
        return true;
    }
    // A sub-frame load never leaves the application: only the main document itself.
    return navigationType == static_cast<int>(VLRNavigationType::Other) && mainDocumentURL &&
           mainDocumentURL->absoluteString() == request.url.absoluteString();
}

}  // namespace vellora
