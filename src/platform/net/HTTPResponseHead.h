#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vellora::platform {

// The head of one HTTP response read line by line as the transport hands it over: the
// status line, then header fields (a repeated field joined with ", ", Set-Cookie with a
// line break; an obsolete continuation line added to the field before it), then the empty
// line that ends it.
class HTTPResponseHead {
  public:
    enum class Line {
        Status,  // a new head begins: what an earlier one held is gone
        Field,
        End,     // the head is complete
        Ignored  // not a field: no colon, or no name before it
    };

    Line read(std::string_view line);

    int status() const { return status_; }
    const std::string& version() const { return version_; }
    const std::map<std::string, std::string>& fields() const { return fields_; }
    // The value of a field, its name in any letter case; nullptr without it.
    const std::string* field(std::string_view name) const;

    // Names compared letter case aside, in ASCII whatever the locale.
    static bool sameName(std::string_view a, std::string_view b);

  private:
    int status_ = 0;
    std::string version_;
    std::map<std::string, std::string> fields_;
    std::string lastName_;
};

}  // namespace vellora::platform
