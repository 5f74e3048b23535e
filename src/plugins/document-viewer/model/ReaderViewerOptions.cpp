/*
 * Reads viewer options out of untyped JSON, checking the type at each level before going deeper,
 * so that a malformed value yields false or nothing. It also supplies a few values for the
 * viewer's chrome: layout choice, button text and title.
 */
#include "plugins/document-viewer/model/ReaderViewerOptions.h"

#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Screen.h"

namespace vellora {

bool ReaderViewerOptions::flag(const platform::Json& options, const char* group) {
    if (!options.is_object()) {
        return false;
    }
    const auto it = options.find(group);
    if (it == options.end() || !it->is_object()) {
        return false;
    }
    const auto enabled = it->find("enabled");
    // Only a real boolean counts: 1 or "true" reads as false.
    return enabled != it->end() && enabled->is_boolean() && enabled->get<bool>();
}

std::optional<std::string> ReaderViewerOptions::text(const platform::Json& options,
                                                     const char* group, const char* key) {
    if (!options.is_object()) {
        return std::nullopt;
    }
    const platform::Json* node = &options;
    // A null or empty group keeps node at the top level, so the key is looked up in options
    // itself.
    if (group != nullptr && *group != '\0') {
        const auto it = options.find(group);
        if (it == options.end() || !it->is_object()) {
            return std::nullopt;
        }
        node = &*it;
    }
    const auto value = node->find(key);
    if (value == node->end() || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

bool ReaderViewerOptions::isTablet() {
    return platform::Screen::main().profile().idiom != platform::UserInterfaceIdiom::Phone;
}

std::string ReaderViewerOptions::localizedDone() {
    return platform::Bundle::mainBundle().localizedStringForKey("Done", "", "");
}

std::string ReaderViewerOptions::titleOf(const std::string& fileName) {
    // "docs/report.v2.pdf" gives "report.v2", and a name that is only ".pdf" stays ".pdf".
    return std::filesystem::path(fileName).stem().string();
}

}  // namespace vellora
