/*
 * Turns the bytes of a response into text and judges its status. responseObjectForResponse takes
 * the charset from getEncoding, lets decodeResponseData convert the bytes, and looks at the status
 * last. A body that cannot be decoded is therefore a failure even with status 200.
 */
#include "plugins/http/TextResponseSerializer.h"

#include <algorithm>
#include <array>

#include "platform/foundation/TextEncoding.h"

namespace vellora {
namespace {

// The order counts when no charset is known: UTF-8 has to come before the single-byte sets, which
// accept byte runs that UTF-8 rejects.
constexpr std::array<const char*, 6> kCandidates = {"UTF-8",      "windows-1252", "ISO-8859-1",
                                                    "ISO-8859-2", "US-ASCII",     "UTF-16"};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<std::string> TextResponseSerializer::getEncoding(
    const platform::HTTPURLResponse& response) {
    std::string contentType;
    for (const auto& [name, value] : response.headerFields) {
        if (lower(name) == "content-type") {
            // Should the name occur in several spellings, the last one visited counts.
            contentType = value;
        }
    }
    const auto parameters = contentType.find(';');
    if (parameters == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest(contentType);
    rest.remove_prefix(parameters + 1);
    while (!rest.empty()) {
        const auto end = rest.find(';');
        std::string_view parameter = rest.substr(0, end);
        // The view moves past the parameter before anything is tested, so each continue below goes
        // on with the next one. After the last parameter it becomes empty and ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        auto trim = [](std::string_view text) {
            const auto first = text.find_first_not_of(" \t");
            const auto last = text.find_last_not_of(" \t");
            return first == std::string_view::npos ? std::string_view()
                                                   : text.substr(first, last - first + 1);
        };
        if (lower(std::string(trim(parameter.substr(0, equals)))) != "charset") {
            continue;
        }
        auto value = trim(parameter.substr(equals + 1));
        // The size test keeps a single quote character from being taken for both the opening and
        // the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // The first charset parameter decides. In "text/html; a=1; charset=\"utf-8\"" the loop
        // passes over a and looks up utf-8 without its quotes.
        return platform::TextEncoding::canonicalName(value);
    }
    return std::nullopt;
}

std::optional<std::string> TextResponseSerializer::decodeResponseData(
    const Bytes& data, const std::optional<std::string>& encoding) {
    for (const char* candidate : kCandidates) {
        // Both sides are compared by converter name, so another alias of a candidate matches as
        // well. A charset outside the list matches no candidate, and the result is nothing.
        if (encoding && platform::TextEncoding::canonicalName(candidate) != encoding) {
            continue;
        }
        if (auto text = platform::TextEncoding::decode(data, candidate)) {
            return text;
        }
        // A charset that was named gets one try; the other candidates are not used to guess.
        if (encoding) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

HTTPResponseOutcome TextResponseSerializer::responseObjectForResponse(
    const platform::HTTPURLResponse& response, const Bytes& data) const {
    HTTPResponseOutcome outcome;
    outcome.data = decodeResponseData(data, getEncoding(response));
    if (!outcome.data) {
        outcome.failed = true;
        outcome.errorBodyText =
            "Could not decode response data due to invalid or unknown charset encoding";
        return outcome;
    }
    // The text of a refused response is kept in data and also becomes the error text, so the
    // failure answer can show what the server wrote.
    if (!acceptsStatusCode(response.statusCode)) {
        outcome.failed = true;
        outcome.errorBodyText = outcome.data;
    }
    return outcome;
}

}  // namespace vellora
