#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::platform {

// Characters left as they are by URL::stringByAddingPercentEncoding: always the
// unreserved characters and the sub-delimiters of RFC 3986, plus
//   Path ":@/", Query and Fragment ":@/?", Host ":[]", User and Password nothing;
//   QueryValue is Query without "&=+" (a value inside a query string);
//   FormComponent is only the unreserved characters, "/" and "?", the strict set of
//   query-string form encoding (brackets, "!$&'()*+,;=:@#" all escaped).
enum class URLCharacterSet {
    Path,
    Query,
    Fragment,
    Host,
    User,
    Password,
    QueryValue,
    FormComponent
};

// An immutable URL reference of RFC 3986 (absolute or relative) that keeps the text
// it was made from: nothing is normalised or re-encoded. Components are read from
// that text; decoded components are the percent-decoded bytes (not checked as UTF-8,
// so file names of any bytes round-trip).
class URL {
  public:
    // Nothing when the text is not an RFC 3986 URI reference (spaces, non-ASCII
    // characters, "%" without two hex digits, unbalanced brackets...) or when its port
    // is above 65535. The empty text is a valid (empty) relative reference.
    static std::optional<URL> URLWithString(std::string_view text);

    // A URL as a web engine writes it (the WHATWG URL standard), which keeps characters
    // RFC 3986 refuses: "[]" outside an IP literal, "{}|^`\\", a "%" without two hex
    // digits, a second "#", control and non-ASCII bytes. Those are percent-encoded
    // first, so every URL a page can reach is readable; the rest stays as written.
    static std::optional<URL> URLWithWebString(std::string_view text);
    static std::string stringByEncodingWebURL(std::string_view text);

    // RFC 3986 section 5 resolution (strict: a reference with a scheme keeps it, even
    // the base's own). Nothing when either text does not parse or the base is relative.
    static std::optional<URL> URLWithStringRelativeToURL(std::string_view reference,
                                                         const URL& base);

    // "file://" and the path percent-encoded with the Path set; a relative path is made
    // absolute against the current directory. Directories get one trailing "/".
    static URL fileURLWithPath(const std::filesystem::path& absolutePath, bool isDirectory = false);

    const std::string& absoluteString() const { return text_; }

    std::string scheme() const;  // as written; "" for a relative reference
    // Present whenever the URL has an authority ("//"), possibly empty (file:///x gives "").
    // Percent-decoded; an IP literal without its brackets.
    std::optional<std::string> host() const;
    std::optional<int> port() const;              // nothing when absent or empty ("http://a:/")
    std::optional<std::string> user() const;      // user information before the first ":"
    std::optional<std::string> password() const;  // after the first ":" of the user information
    std::string path() const;                     // percent-decoded, "" when none
    std::string percentEncodedPath() const;
    std::optional<std::string> query() const;     // raw, without "?"; "" for a bare "?"
    std::optional<std::string> fragment() const;  // raw, without "#"

    // The path split at "/" and then decoded, so an encoded "%2F" stays inside its
    // component. Absolute paths start with "/"; empty components (trailing "/", "//")
    // are left out.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;  // "" when the path has no component
    // After the last "." of the last component; "" for none, a leading dot (".profile")
    // or a trailing dot.
    std::string pathExtension() const;

    bool isFileURL() const;                  // scheme "file" in any letter case
    std::filesystem::path filePath() const;  // decoded path of a file URL; empty for others

    // Adds one path component (decoded text, encoded here; "/" inside it separates
    // components), keeping query and fragment after the new path.
    std::optional<URL> URLByAppendingPathComponent(std::string_view component) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

    // UTF-8 bytes outside the set become "%XX" with upper-case hex digits.
    static std::string stringByAddingPercentEncoding(std::string_view text,
                                                     URLCharacterSet allowed);
    // Nothing on a bad escape ("%4", "%zz") or when the result is not valid UTF-8.
    static std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text);

  private:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool present = false;
    };
    struct Parts {
        Range scheme;
        Range authority;
        Range userInfo;
        Range host;
        Range path;
        Range query;
        Range fragment;
        std::optional<int> port;
    };

    URL(std::string text, const Parts& parts) : text_(std::move(text)), parts_(parts) {}

    std::string_view slice(const Range& range) const;

    std::string text_;
    Parts parts_;
};

}  // namespace vellora::platform
