#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/XmlParser.h"

namespace vellora {

// Reads config.xml as XML events: the plug-in map, the start-up plug-ins, the
// preferences and the start page.
class VLRConfigParser : public platform::XmlParserDelegate {
  public:
    void didStartElement(const std::string& elementName,
                         const std::map<std::string, std::string>& attributes) override;
    void didEndElement(const std::string& elementName) override;
    // Parsing stops at the error; what was read before it stays.
    void parseErrorOccurred(const std::string& description) override;

    // Lower-cased service name -> plug-in class name.
    const std::map<std::string, std::string>& pluginsDict() const { return pluginsDict_; }
    // Lower-cased service names in file order; a name may occur twice.
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    // Lower-cased preference name -> value text.
    const Json& settings() const { return settings_; }
    const std::optional<std::string>& startPage() const { return startPage_; }

  private:
    std::optional<std::string> featureName_;
    std::map<std::string, std::string> pluginsDict_;
    Json settings_ = Json::object();
    std::optional<std::string> startPage_;
    std::vector<std::string> startupPluginNames_;
};

}  // namespace vellora
