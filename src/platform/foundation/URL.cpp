/*
 * Validates, splits, resolves and builds URLs around one kept text. uriparser decides whether a
 * text is valid and resolves references; URLWithString then finds the component boundaries itself
 * and stores them as offsets, which the accessors slice and decode on demand. Web strings,
 * resolved references, file paths and appended components each produce a text first and hand it to
 * URLWithString, so a new URL has one way in. The character tables serve the encoding direction
 * and decodeBytes the reverse.
 */
#include "platform/foundation/URL.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/foundation/HexDigit.h"
#include "platform/foundation/Utf8.h"

namespace vellora::platform {
namespace {

using CharacterTable = std::array<bool, 256>;

// Builds a lookup by byte value: unreserved characters, then the sub-delimiters if wanted, then
// the extras, and the removals last so that they win. kQueryValue depends on that order, since
// "&", "=" and "+" come in with the sub-delimiters and are taken out again. No table made here
// holds a byte from 128 up, so non-ASCII text is escaped.
constexpr CharacterTable makeTable(std::string_view extra, std::string_view removed,
                                   bool subDelimiters = true) {
    CharacterTable table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                             (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                                             c == '_' || c == '~';
    }
    if (subDelimiters) {
        for (const char c : std::string_view("!$&'()*+,;=")) {
            // char may be signed; the cast keeps the index between 0 and 255.
            table[static_cast<unsigned char>(c)] = true;
        }
    }
    for (const char c : extra) {
        table[static_cast<unsigned char>(c)] = true;
    }
    for (const char c : removed) {
        table[static_cast<unsigned char>(c)] = false;
    }
    return table;
}

constexpr CharacterTable kPath = makeTable(":@/", "");
constexpr CharacterTable kQuery = makeTable(":@/?", "");
constexpr CharacterTable kHost = makeTable(":[]", "");
constexpr CharacterTable kUserInfo = makeTable("", "");
constexpr CharacterTable kQueryValue = makeTable(":@/?", "&=+");
constexpr CharacterTable kFormComponent = makeTable("/?", "", false);

const CharacterTable& tableFor(URLCharacterSet set) {
    switch (set) {
        case URLCharacterSet::Path:
            return kPath;
        case URLCharacterSet::Query:
        case URLCharacterSet::Fragment:
            return kQuery;
        case URLCharacterSet::Host:
            return kHost;
        case URLCharacterSet::User:
        case URLCharacterSet::Password:
            return kUserInfo;
        case URLCharacterSet::QueryValue:
            return kQueryValue;
        case URLCharacterSet::FormComponent:
            return kFormComponent;
    }
    // Reached only by a value outside the enumerators.
    return kUserInfo;
}

// Nothing when an escape is not "%" and two hex digits.
std::optional<std::string> decodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the "%". For "%4" i is 0 and the size 2, so 0 + 2 >= 2
        // refuses it; "%41" has size 3 and gives 4 * 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// Text that parsed has only well-formed escapes.
std::string decodeParsed(std::string_view text) {
    // The accessors cannot report a decoding failure, so the raw text would stand in for the
    // decoded one.
    return decodeBytes(text).value_or(std::string(text));
}

// Owns the members uriparser allocates for a parsed or resolved URI.
class ParsedUri {
  public:
    ParsedUri() = default;
    // A copy would free the same uriparser members a second time.
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
    // Only a successful parse or resolve leaves members to release. Each object is to be filled
    // once, because filling it again would overwrite uri_ without freeing what it holds.
    ~ParsedUri() {
        if (filled_) {
            uriFreeUriMembersA(&uri_);
        }
    }

    // uriparser keeps pointers into the characters it is given, so the text must outlive this
    // object.
    bool parse(std::string_view text) {
        static const char kEmpty[] = "";
        // An empty view may have a null data pointer. The static string gives the parser a real
        // address that stays valid after this call.
        const char* first = text.empty() ? kEmpty : text.data();
        const char* errorPosition = nullptr;
        filled_ =
            uriParseSingleUriExA(&uri_, first, first + text.size(), &errorPosition) == URI_SUCCESS;
        return filled_;
    }

    // The result can refer to characters of both inputs, so their texts must stay alive until
    // text() has been called.
    bool resolve(const ParsedUri& reference, const ParsedUri& base) {
        filled_ = uriAddBaseUriExA(&uri_, &reference.uri_, &base.uri_, URI_RESOLVE_STRICTLY) ==
                  URI_SUCCESS;
        return filled_;
    }

    std::optional<std::string> text() const {
        int required = 0;
        if (uriToStringCharsRequiredA(&uri_, &required) != URI_SUCCESS) {
            return std::nullopt;
        }
        std::string out(static_cast<std::size_t>(required) + 1, '\0');
        if (uriToStringA(out.data(), &uri_, required + 1, nullptr) != URI_SUCCESS) {
            return std::nullopt;
        }
        out.resize(static_cast<std::size_t>(required));
        return out;
    }

  private:
    UriUriA uri_{};
    bool filled_ = false;
};

}  // namespace

std::optional<URL> URL::URLWithString(std::string_view text) {
    ParsedUri validated;
    if (!validated.parse(text)) {
        return std::nullopt;
    }

    // The text is a valid URI reference, so the split of RFC 3986 appendix B is exact.
    Parts parts;
    const std::size_t size = text.size();
    std::size_t position = 0;
    const std::size_t schemeEnd = text.find_first_of(":/?#");
    // The colon has to come before any "/", "?" or "#" to end a scheme. In "a/b:c" the slash is
    // found first and the colon stays in the path.
    if (schemeEnd != std::string_view::npos && text[schemeEnd] == ':' && schemeEnd > 0) {
        parts.scheme = {0, schemeEnd, true};
        position = schemeEnd + 1;
    }
    if (text.substr(position).starts_with("//")) {
        const std::size_t begin = position + 2;
        // A failed find gives npos, the largest size, so min turns "no delimiter" into the end of
        // the text. The later searches use the same trick.
        const std::size_t end = std::min(text.find_first_of("/?#", begin), size);
        parts.authority = {begin, end, true};
        std::size_t hostBegin = begin;
        const std::size_t at = text.find('@', begin);
        if (at < end) {
            parts.userInfo = {begin, at, true};
            hostBegin = at + 1;
        }
        std::size_t portColon = std::string_view::npos;
        // The colons inside an IP literal must not be taken for the port's. For "[::1]:8080" the
        // host range covers "::1", and the port colon is looked for only right after the "]".
        if (hostBegin < end && text[hostBegin] == '[') {
            const std::size_t close = text.find(']', hostBegin);
            parts.host = {hostBegin + 1, close, true};
            if (close + 1 < end) {
                portColon = close + 1;
            }
        } else {
            const std::size_t colon = text.find(':', hostBegin);
            parts.host = {hostBegin, std::min(colon, end), true};
            if (colon < end) {
                portColon = colon;
            }
        }
        if (portColon != std::string_view::npos && portColon + 1 < end) {
            const std::string_view digits = text.substr(portColon + 1, end - portColon - 1);
            long value = 0;
            for (const char digit : digits) {
                value = value * 10 + (digit - '0');
                // Checked after each digit, so value is at most 65535 * 10 + 9 = 655359 and cannot
                // overflow however long the port is.
                if (value > 65535) {
                    return std::nullopt;
                }
            }
            parts.port = static_cast<int>(value);
        }
        position = end;
    }
    const std::size_t pathEnd = std::min(text.find_first_of("?#", position), size);
    parts.path = {position, pathEnd, true};
    position = pathEnd;
    if (position < size && text[position] == '?') {
        const std::size_t end = std::min(text.find('#', position), size);
        // For a bare "?" begin equals end but the range is present, which lets query() tell an
        // empty query from a missing one.
        parts.query = {position + 1, end, true};
        position = end;
    }
    if (position < size) {
        parts.fragment = {position + 1, size, true};
    }
    return URL(std::string(text), parts);
}

std::optional<URL> URL::URLWithWebString(std::string_view text) {
    return URLWithString(stringByEncodingWebURL(text));
}

std::string URL::stringByEncodingWebURL(std::string_view text) {
    // RFC 3986 characters outside escapes: unreserved, sub-delimiters and ":/?@"; "#"
    // once, "[]" only around the host.
    static constexpr CharacterTable kAllowed = makeTable(":/?@", "");
    static constexpr char kHex[] = "0123456789ABCDEF";

    // Where the authority lies, so an IPv6 literal keeps its brackets.
    std::size_t authorityBegin = std::string_view::npos;
    std::size_t authorityEnd = std::string_view::npos;
    const std::size_t schemeEnd = text.find_first_of(":/?#");
    std::size_t afterScheme = 0;
    if (schemeEnd != std::string_view::npos && text[schemeEnd] == ':' && schemeEnd > 0) {
        afterScheme = schemeEnd + 1;
    }
    if (text.substr(afterScheme).starts_with("//")) {
        authorityBegin = afterScheme + 2;
        authorityEnd = std::min(text.find_first_of("/?#", authorityBegin), text.size());
    }

    std::string out;
    out.reserve(text.size());
    bool inFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        bool keep = false;
        // An escape that is already well formed stays, so it is not encoded twice. Any other "%"
        // is escaped itself: "100%" becomes "100%25".
        if (c == '%') {
            keep = i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                   hexDigitValue(text[i + 2]) >= 0;
        } else if (c == '#') {
            // The first "#" opens the fragment and stays; later ones are escaped, so "a#b#c"
            // becomes "a#b%23c".
            keep = !inFragment;
            inFragment = true;
        } else if (c == '[' || c == ']') {
            keep = i >= authorityBegin && i < authorityEnd;
        } else {
            keep = kAllowed[c];
        }
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<URL> URL::URLWithStringRelativeToURL(std::string_view reference, const URL& base) {
    ParsedUri parsedReference;
    ParsedUri parsedBase;
    ParsedUri resolved;
    // The tests run left to right, so resolve() sees only two URIs that did parse.
    if (!parsedReference.parse(reference) || !parsedBase.parse(base.text_) ||
        !resolved.resolve(parsedReference, parsedBase)) {
        return std::nullopt;
    }
    const auto text = resolved.text();
    if (!text) {
        return std::nullopt;
    }
    return URLWithString(*text);
}

URL URL::fileURLWithPath(const std::filesystem::path& absolutePath, bool isDirectory) {
    std::filesystem::path path = absolutePath;
    if (!path.is_absolute()) {
        std::error_code error;
        auto made = std::filesystem::absolute(path, error);
        if (!error) {
            path = std::move(made);
        }
    }
    std::string text =
        "file://" + stringByAddingPercentEncoding(path.string(), URLCharacterSet::Path);
    if (isDirectory && !text.ends_with('/')) {
        text.push_back('/');
    }
    // Every byte outside the Path set is escaped, so the text always parses.
    auto url = URLWithString(text);
    return url ? std::move(*url) : *URLWithString("file:///");
}

// Ranges are offsets and not views, so they stay right when a URL is copied or moved along with
// its text. An absent component has the range 0 to 0 and slices to an empty view.
std::string_view URL::slice(const Range& range) const {
    return std::string_view(text_).substr(range.begin, range.end - range.begin);
}

std::string URL::scheme() const {
    return std::string(slice(parts_.scheme));
}

std::optional<std::string> URL::host() const {
    if (!parts_.host.present) {
        return std::nullopt;
    }
    return decodeParsed(slice(parts_.host));
}

std::optional<int> URL::port() const {
    return parts_.port;
}

std::optional<std::string> URL::user() const {
    if (!parts_.userInfo.present) {
        return std::nullopt;
    }
    const std::string_view info = slice(parts_.userInfo);
    // Without a colon find gives npos and substr takes the whole user information. Splitting
    // before decoding keeps an encoded colon in place: "a%3Ab:c" gives the user "a:b" and the
    // password "c".
    return decodeParsed(info.substr(0, info.find(':')));
}

std::optional<std::string> URL::password() const {
    if (!parts_.userInfo.present) {
        return std::nullopt;
    }
    const std::string_view info = slice(parts_.userInfo);
    const std::size_t colon = info.find(':');
    // No colon means no password, whereas "u:" has one that is empty.
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return decodeParsed(info.substr(colon + 1));
}

// An encoded "%2F" comes out as a plain "/" here, so splitting this result can give other
// components than pathComponents() does.
std::string URL::path() const {
    return decodeParsed(slice(parts_.path));
}

std::string URL::percentEncodedPath() const {
    return std::string(slice(parts_.path));
}

std::optional<std::string> URL::query() const {
    if (!parts_.query.present) {
        return std::nullopt;
    }
    return std::string(slice(parts_.query));
}

std::optional<std::string> URL::fragment() const {
    if (!parts_.fragment.present) {
        return std::nullopt;
    }
    return std::string(slice(parts_.fragment));
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    const std::string_view raw = slice(parts_.path);
    if (raw.starts_with('/')) {
        components.emplace_back("/");
    }
    std::size_t begin = 0;
    // The loop also runs with begin equal to the size, where the last piece is empty and skipped;
    // begin then becomes size + 1 and ends it. "/a//b%2Fc/" gives "/", "a" and "b/c".
    while (begin <= raw.size()) {
        const std::size_t end = std::min(raw.find('/', begin), raw.size());
        if (end > begin) {
            components.push_back(decodeParsed(raw.substr(begin, end - begin)));
        }
        begin = end + 1;
    }
    return components;
}

// For the path "/" this is "/" itself, the one component pathComponents() returns.
std::string URL::lastPathComponent() const {
    auto components = pathComponents();
    return components.empty() ? std::string() : std::move(components.back());
}

std::string URL::pathExtension() const {
    const std::string last = lastPathComponent();
    const std::size_t dot = last.rfind('.');
    // The name is already decoded, so an encoded dot counts too: "a%2Etxt" has the extension
    // "txt". For "a.tar.gz" the last dot gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) {
        return {};
    }
    return last.substr(dot + 1);
}

bool URL::isFileURL() const {
    const std::string_view scheme = slice(parts_.scheme);
    // Setting bit 0x20 maps "F" (0x46) to "f" (0x66). For these four letters only the upper-case
    // and lower-case forms can match.
    return scheme.size() == 4 && (scheme[0] | 0x20) == 'f' && (scheme[1] | 0x20) == 'i' &&
           (scheme[2] | 0x20) == 'l' && (scheme[3] | 0x20) == 'e';
}

std::filesystem::path URL::filePath() const {
    if (!isFileURL()) {
        return {};
    }
    return std::filesystem::path(path());
}

std::optional<URL> URL::URLByAppendingPathComponent(std::string_view component) const {
    const std::string_view rawPath = slice(parts_.path);
    std::string_view rest = component;
    while (rest.starts_with('/')) {
        rest.remove_prefix(1);
    }
    std::string encoded = stringByAddingPercentEncoding(rest, URLCharacterSet::Path);
    if (!parts_.scheme.present && !parts_.authority.present) {
        // A ":" in the first segment of a relative path would read as a scheme.
        for (std::size_t colon = encoded.find(':'); colon != std::string::npos;
             colon = encoded.find(':', colon)) {
            // The replacement holds no colon, so searching on from the same index still moves
            // forward.
            encoded.replace(colon, 1, "%3A");
        }
    }
    const bool needsSeparator =
        rawPath.empty() ? parts_.authority.present : !rawPath.ends_with('/');

    std::string text(std::string_view(text_).substr(0, parts_.path.begin));
    text += rawPath;
    if (needsSeparator) {
        text.push_back('/');
    }
    text += encoded;
    text += std::string_view(text_).substr(parts_.path.end);
    // Parsed anew because the offsets behind the path have moved.
    return URLWithString(text);
}

// Works on single bytes, so "é" (0xC3 0xA9) becomes "%C3%A9". "%" is in none of the tables, so
// encoded text is encoded again: "%20" becomes "%2520". Pass decoded text.
std::string URL::stringByAddingPercentEncoding(std::string_view text, URLCharacterSet allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const CharacterTable& table = tableFor(allowed);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (table[byte]) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> URL::stringByRemovingPercentEncoding(std::string_view text) {
    auto decoded = decodeBytes(text);
    // UTF-8 can be checked only after decoding, since one character may span several escapes:
    // "%C3%A9" passes while "%C3" alone does not.
    if (!decoded || !isValidUtf8(*decoded)) {
        return std::nullopt;
    }
    return decoded;
}

}  // namespace vellora::platform
