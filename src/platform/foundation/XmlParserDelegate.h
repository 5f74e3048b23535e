#pragma once

#include <map>
#include <string>

namespace vellora::platform {

// Receives the events of an XmlParser, in document order, on the thread that parses.
class XmlParserDelegate {
  public:
    virtual ~XmlParserDelegate() = default;

    virtual void didStartElement(
        [[maybe_unused]] const std::string& elementName,
        [[maybe_unused]] const std::map<std::string, std::string>& attributes) {}
    virtual void didEndElement([[maybe_unused]] const std::string& elementName) {}
    // Text between tags; one run of text may arrive in several pieces.
    virtual void foundCharacters([[maybe_unused]] const std::string& characters) {}
    // Called at most once per parse; no event follows it.
    virtual void parseErrorOccurred([[maybe_unused]] const std::string& description) {}
};

}  // namespace vellora::platform
