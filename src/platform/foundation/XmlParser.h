#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/XmlParserDelegate.h"

namespace vellora::platform {

// An event-driven XML reader. It never loads external entities or DTDs, and it
// refuses documents whose entities expand out of all proportion to their size.
class XmlParser {
  public:
    // Parses this text (its encoding from the XML declaration, UTF-8 by default).
    explicit XmlParser(std::string data);
    // Nothing when the file cannot be read.
    static std::unique_ptr<XmlParser> fromFile(const std::filesystem::path& path);

    // Not owned; must outlive parse().
    void setDelegate(XmlParserDelegate* delegate);

    // Synchronous. Stops at the first error, reports it once and returns false; the
    // events reported before the error stay reported. An exception thrown by the
    // delegate stops the parse and is rethrown from here.
    bool parse();

  private:
    std::string data_;
    XmlParserDelegate* delegate_ = nullptr;
};

}  // namespace vellora::platform
