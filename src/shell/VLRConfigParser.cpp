/*
 * Collects settings, plug-in mappings, start-up names and the start page from a stream of XML
 * start and end events. The handlers share one piece of state, the name of the feature currently
 * open: a feature's start sets it, its params read it and its end clears it. A param outside a
 * named feature is therefore ignored. Feature, preference and param names are lower-cased before
 * use.
 */
#include "shell/VLRConfigParser.h"

#include "shell/VLRPreferences.h"

namespace vellora {
namespace {

// Returns null for an absent attribute, so callers can tell it from an empty one. The pointer
// refers into the map and lives no longer than it.
const std::string* attribute(const std::map<std::string, std::string>& attributes,
                             const char* name) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}

}  // namespace

void VLRConfigParser::didStartElement(const std::string& elementName,
                                      const std::map<std::string, std::string>& attributes) {
    if (elementName == "preference") {
        const auto* name = attribute(attributes, "name");
        const auto* value = attribute(attributes, "value");
        if (name != nullptr) {
            // A repeated name overwrites the earlier value, and a missing value is stored as empty
            // text.
            settings_[vlr_lowercase(*name)] = value != nullptr ? *value : std::string();
        }
    } else if (elementName == "feature") {
        const auto* name = attribute(attributes, "name");
        // A feature without a name clears the state, so its params cannot attach to an earlier
        // feature.
        featureName_ = name != nullptr ? std::optional(vlr_lowercase(*name)) : std::nullopt;
    } else if (elementName == "param" && featureName_) {
        const auto* name = attribute(attributes, "name");
        const auto* value = attribute(attributes, "value");
        const std::string paramName = name != nullptr ? vlr_lowercase(*name) : std::string();
        if (paramName == "ios-package" && value != nullptr) {
            pluginsDict_[*featureName_] = *value;
        }
        if (paramName == "onload" && value != nullptr && *value == "true") {
            startupPluginNames_.push_back(*featureName_);
        }
        // One param may both map the class and mark the plug-in for start-up.
        if (const auto* onload = attribute(attributes, "onload");
            onload != nullptr && vlr_lowercase(*onload) == "true") {
            startupPluginNames_.push_back(*featureName_);
        }
    } else if (elementName == "content") {
        if (const auto* src = attribute(attributes, "src")) {
            startPage_ = *src;
        }
    }
}

void VLRConfigParser::didEndElement(const std::string& elementName) {
    if (elementName == "feature") {
        featureName_.reset();
    }
}

void VLRConfigParser::parseErrorOccurred(const std::string&) {
}

}  // namespace vellora
